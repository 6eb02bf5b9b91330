// Reading of the host's session profile.
#include "session/sessionprofile.h"

#include "platform/os/inifile.h"
#include "platform/os/installroot.h"

#include <QFile>
#include <QFileInfo>

// Loads a session profile past three checks in order: the file exists, its permissions are closed
// to others, and it has the section. A failed check returns before a member is touched, so the
// caller's values survive.
QString SessionProfile::defaultFile()
{
    return ZentarPath(QStringLiteral("Version/demo-profile.ini"));
}

// error must not be null: the failure paths write through it untested, and success leaves it as it
// was.
bool SessionProfile::load(const QString& fileName, QString* error)
{
    const QFileInfo info(fileName);
    if (!info.exists()) {
        *error = QStringLiteral("No existe el perfil de sesión ") + fileName;
        return false;
    }
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther;
    // One shared bit is enough to refuse: mode 0640 fails on ReadGroup, 0600 passes.
    if (info.permissions() & others) {
        *error = QStringLiteral("El perfil de sesión ") + fileName +
                 QStringLiteral(" puede ser leído por otros usuarios; debe ser legible solo por su "
                                "dueño (chmod 600)");
        return false;
    }
    const TIniFile ini(fileName);
    if (!ini.SectionExists(QStringLiteral("SESION"))) {
        *error = QStringLiteral("El perfil de sesión ") + fileName +
                 QStringLiteral(" no tiene la sección SESION");
        return false;
    }
    const QString s = QStringLiteral("SESION");
    servidor = ini.ReadString(s, QStringLiteral("Servidor"), servidor);
    // Each member is its own fallback: without this key, a new profile keeps "DCOM".
    protocolo = ini.ReadString(s, QStringLiteral("Protocolo"), protocolo);
    usuario = ini.ReadString(s, QStringLiteral("Usuario"), usuario);
    credencial = ini.ReadString(s, QStringLiteral("Credencial"), credencial);
    empresaTipo = ini.ReadString(s, QStringLiteral("EmpresaTipo"), empresaTipo);
    return true;
}
