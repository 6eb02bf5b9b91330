// Finds and opens shared objects by the suite's library names.
#include "platform/os/library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace {
// Marks this object file so that dladdr finds the folder of the module that carries it.
void anchor() {}
} // namespace

QString MapLibraryName(const QString& name)
{
    QString n = name.trimmed();
    if (n.contains('/'))
        return n;
    n.replace('\\', '/');
    if (n.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        n.chop(4);
    if (n.endsWith(QLatin1String(".so")) || n.contains(QLatin1String(".so.")))
        return n;
    if (!n.startsWith(QLatin1String("lib")))
        n.prepend(QLatin1String("lib"));
    return n + QLatin1String(".so");
}

QStringList LibrarySearchFolders()
{
    QStringList dirs;
    for (const QString& d : qEnvironmentVariable("ZENTAR_LIB_PATH").split(':', Qt::SkipEmptyParts))
        dirs << d;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&anchor), &info) && info.dli_fname)
        dirs << QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    if (QCoreApplication::instance()) {
        // The program's own folder, then the lib folder beside it (bin/ and lib/ of a build
        // or an installation).
        const QString app = QCoreApplication::applicationDirPath();
        dirs << app << QDir::cleanPath(app + QLatin1String("/../lib"));
#ifdef ZENTAR_LIBDIR_FROM_BIN
        // An installation keeps the suite's libraries in its own folder under the system's
        // library folder; the path is relative to the programs so that an unpacked package
        // works as well as an installed one.
        dirs << QDir::cleanPath(app + QLatin1String("/" ZENTAR_LIBDIR_FROM_BIN));
#endif
    }
    dirs.removeDuplicates();
    return dirs;
}

TLibrary::~TLibrary() = default;

bool TLibrary::Load(const QString& name)
{
    Unload();
    error_.clear();
    const QString file = MapLibraryName(name);
    QStringList candidates;
    if (file.contains('/')) {
        candidates << file;
    } else {
        for (const QString& d : LibrarySearchFolders())
            if (QFileInfo::exists(d + '/' + file))
                candidates << d + '/' + file;
        candidates << file; // the system's library path
    }
    for (const QString& c : candidates) {
        handle_ = dlopen(c.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) {
            path_ = c;
            return true;
        }
        error_ = QString::fromLocal8Bit(dlerror());
    }
    return false;
}

void* TLibrary::Resolve(const char* symbol) const
{
    return handle_ ? dlsym(handle_, symbol) : nullptr;
}

void TLibrary::Unload()
{
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
    path_.clear();
}
