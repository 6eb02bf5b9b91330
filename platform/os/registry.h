// The per-user registry of the suite: keys ("Software\Zentar\...") holding named string values.
// It is kept as one settings file per user, <root>/Registro/<user>.ini, with one section per key
// (the key path with backslashes, compared without case). Only the current user's branch exists.
#pragma once

#include <QString>

class TRegistry final
{
public:
    TRegistry();
    // A registry stored in another file (tests, a second user).
    explicit TRegistry(const QString& fileName);

    const QString& FileName() const { return fileName_; }

    bool KeyExists(const QString& key) const;
    // Opens a key; with canCreate false a missing key is not created and false is returned.
    bool OpenKey(const QString& key, bool canCreate);
    // Opens an existing key for reading only.
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey();
    const QString& CurrentPath() const { return current_; }

    bool ValueExists(const QString& name) const;
    // The value of the open key; an empty string when it is missing.
    QString ReadString(const QString& name) const;
    // False when no key is open, the key was opened read-only or the file cannot be written.
    bool WriteString(const QString& name, const QString& value);
    bool DeleteValue(const QString& name);

    static QString DefaultFileName();

private:
    static QString normalise(const QString& key);

    QString fileName_;
    QString current_;
    bool open_ = false;
    bool readOnly_ = false;
};
