// Keeps the per-user registry in a settings file.
#include "platform/os/registry.h"

#include "platform/os/inifile.h"
#include "platform/os/installroot.h"
#include "platform/os/sysinfo.h"

namespace {
// A key that exists but holds no value yet is marked by this entry.
const QString kKeyMark = QStringLiteral("@");
} // namespace

// Only the file name is kept: the methods that reach the store build a TIniFile on it for each
// call, and the open key is just a remembered section name.
TRegistry::TRegistry() : fileName_(DefaultFileName()) {}

TRegistry::TRegistry(const QString& fileName) : fileName_(fileName) {}

QString TRegistry::DefaultFileName()
{
    QString user = UserName();
    if (user.isEmpty())
        user = QStringLiteral("usuario");
    // A separator in the name would become a folder level, since ZentarPath also turns backslashes
    // into slashes: "ZONA\ana" is stored as ZONA_ana.ini.
    user.replace('/', '_').replace('\\', '_');
    return ZentarPath(QStringLiteral("Registro/") + user + QStringLiteral(".ini"));
}

// Brings a key to the one form used as a section name: "/Software/Zentar/" becomes
// "Software\Zentar". Separators alone give an empty key, which KeyExists and OpenKey refuse.
QString TRegistry::normalise(const QString& key)
{
    QString k = key;
    k.replace('/', '\\');
    while (k.startsWith('\\'))
        k.remove(0, 1);
    while (k.endsWith('\\'))
        k.chop(1);
    return k;
}

bool TRegistry::KeyExists(const QString& key) const
{
    const QString k = normalise(key);
    return !k.isEmpty() && TIniFile(fileName_).SectionExists(k);
}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    // Closing first means that a failed open leaves no key open, not the previous one.
    CloseKey();
    const QString k = normalise(key);
    if (k.isEmpty())
        return false;
    if (!KeyExists(k)) {
        if (!canCreate || !TIniFile(fileName_).WriteString(k, kKeyMark, QString()))
            return false;
    }
    current_ = k;
    open_ = true;
    readOnly_ = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key)
{
    if (!OpenKey(key, false))
        return false;
    // Set after OpenKey, which clears the flag on success.
    readOnly_ = true;
    return true;
}

void TRegistry::CloseKey()
{
    current_.clear();
    open_ = false;
    readOnly_ = false;
}

bool TRegistry::ValueExists(const QString& name) const
{
    return open_ && TIniFile(fileName_).ValueExists(current_, name);
}

QString TRegistry::ReadString(const QString& name) const
{
    return open_ ? TIniFile(fileName_).ReadString(current_, name, QString()) : QString();
}

bool TRegistry::WriteString(const QString& name, const QString& value)
{
    // The mark entry is reserved for OpenKey, so a caller cannot store a value under that name.
    if (!open_ || readOnly_ || name == kKeyMark)
        return false;
    return TIniFile(fileName_).WriteString(current_, name, value);
}

bool TRegistry::DeleteValue(const QString& name)
{
    if (!open_ || readOnly_)
        return false;
    return TIniFile(fileName_).DeleteKey(current_, name);
}
