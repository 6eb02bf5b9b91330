// The session profile: read from a file only its owner can read, with a SESION section; each
// refusal says why in Spanish, and keys the file lacks keep their defaults.
#include "session/sessionprofile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each row gets its own temporary directory and a fresh profile, so neither a file nor a value
// left by one row can help the next one pass.
TEST(SessionProfile, LeeElPerfilOExplicaPorQueNo)
{
    struct Caso
    {
        const char* caso;
        const char* contenido; // null: no file
        QFileDevice::Permissions permisos;
        const char* error; // what the message says after the file name, empty when read
        const char* usuario;
        const char* protocolo;
    };
    // The one mode that is accepted; the two refused rows add a single bit to it, so the refusal
    // can come only from that bit.
    const auto dueno = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const char* const completo = "[SESION]\r\nServidor=srv\r\nProtocolo=TCP\r\nUsuario=DEMO\r\n"
                                 "Credencial=clave\r\nEmpresaTipo=1C\r\n";
    // The two rows with extra permissions carry the complete contents and still expect an empty
    // user and DCOM: a refused file must leave none of its values behind. The last row shows that
    // the section name matches in lower case.
    const Caso casos[] = {
        {"no existe", nullptr, dueno, "", "", "DCOM"},
        {"lo lee el grupo", completo, dueno | QFileDevice::ReadGroup,
         " puede ser leído por otros usuarios; debe ser legible solo por su dueño (chmod 600)", "",
         "DCOM"},
        {"lo escriben otros", completo, dueno | QFileDevice::WriteOther,
         " puede ser leído por otros usuarios; debe ser legible solo por su dueño (chmod 600)", "",
         "DCOM"},
        {"sin sección", "[OTRA]\nUsuario=X\n", dueno, " no tiene la sección SESION", "", "DCOM"},
        {"completo", completo, dueno, "", "DEMO", "TCP"},
        {"solo el usuario", "[sesion]\nUsuario=ANA\n", dueno, "", "ANA", "DCOM"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.caso);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString archivo = dir.filePath(QStringLiteral("perfil.ini"));
        if (c.contenido) {
            QFile f(archivo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contenido);
            f.close();
            // Set after closing, because the mode a new file gets from open depends on the umask
            // of whoever runs the suite.
            ASSERT_TRUE(f.setPermissions(c.permisos));
        }
        SessionProfile perfil;
        QString error;
        const bool leido = perfil.load(archivo, &error);
        if (!c.contenido) {
            EXPECT_FALSE(leido);
            EXPECT_EQ(QStringLiteral("No existe el perfil de sesión ") + archivo, error);
        } else if (*c.error) {
            EXPECT_FALSE(leido);
            EXPECT_EQ(QStringLiteral("El perfil de sesión ") + archivo + QString::fromUtf8(c.error),
                      error);
        } else {
            EXPECT_TRUE(leido) << error.toStdString();
        }
        // Checked after refusals too, where the profile must still hold its defaults.
        EXPECT_EQ(QString::fromUtf8(c.usuario), perfil.usuario);
        EXPECT_EQ(QString::fromUtf8(c.protocolo), perfil.protocolo);
    }
}

TEST(SessionProfile, CompletoConTodosSusValores)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString archivo = dir.filePath(QStringLiteral("perfil.ini"));
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Credencial has a second equals sign, so only the first may split key from value: the result
    // is "c=1". Protocolo is left out on purpose and must stay DCOM.
    f.write("; perfil\n[SESION]\nServidor=srv\nUsuario=DEMO\nCredencial=c=1\nEmpresaTipo=7C\n");
    f.close();
    ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    SessionProfile perfil;
    // A value set beforehand shows that load replaces it when the file has the key.
    perfil.servidor = QStringLiteral("de la opción");
    QString error;
    ASSERT_TRUE(perfil.load(archivo, &error)) << error.toStdString();
    EXPECT_EQ(QStringLiteral("srv"), perfil.servidor);
    EXPECT_EQ(QStringLiteral("DCOM"), perfil.protocolo);
    EXPECT_EQ(QStringLiteral("DEMO"), perfil.usuario);
    EXPECT_EQ(QStringLiteral("c=1"), perfil.credencial);
    EXPECT_EQ(QStringLiteral("7C"), perfil.empresaTipo);
}

TEST(SessionProfile, ElPerfilDeDemostracionEstaEnLaInstalacion)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The directory is empty, so defaultFile must build the path without needing the file to
    // exist.
    qputenv("ZENTAR_HOME", dir.path().toLocal8Bit());
    EXPECT_EQ(dir.filePath(QStringLiteral("Version/demo-profile.ini")),
              SessionProfile::defaultFile());
    qunsetenv("ZENTAR_HOME");
}

} // namespace
