// Loading the suite's libraries by the names the module knows them by. A Windows library name
// maps to a shared object: "ZOpParams.dll" -> "libZOpParams.so" (a name already in the local
// form is kept). It is looked for in the folders of ZENTAR_LIB_PATH (':'-separated), next to the
// module that asks, next to the program, and then on the system's library path.
#pragma once

#include <QString>
#include <QStringList>

// "ZOpParams.dll" -> "libZOpParams.so"; "libX.so" and paths with '/' are kept.
QString MapLibraryName(const QString& name);

// The folders searched before the system's library path, in order.
QStringList LibrarySearchFolders();

class TLibrary final
{
public:
    TLibrary() = default;
    ~TLibrary(); // does not unload: a library stays loaded until Unload, as the suite expects
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;

    bool Load(const QString& name);
    bool IsLoaded() const { return handle_ != nullptr; }
    void* Resolve(const char* symbol) const;
    void Unload();
    const QString& ErrorString() const { return error_; }
    const QString& LoadedPath() const { return path_; }

private:
    void* handle_ = nullptr;
    QString error_;
    QString path_;
};
