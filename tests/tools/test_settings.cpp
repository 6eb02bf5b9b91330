// The server's settings files: the root's own Version/AppServer.ini over the system file key by
// key, the system file named by the environment (or none), and the installed conffile, whose
// every commented setting, taken as written, gives the programs' defaults.
#include "appserver/appserverconfig.h"
#include "pgsql/pgsettings.h"
#include "platform/os/serversettings.h"
#include "platform/remote/netsettings.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes the folder first, since neither etc nor raiz/Version exists in a fresh temporary
// directory, and truncates what was there. ASSERT_TRUE returns from this helper alone: if the open
// fails the test is marked failed, but its body goes on.
void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Gives each test an empty installation root and a system file path under one temporary directory.
// Neither settings file exists until the test writes it, and the environment points the settings
// classes there, which keeps the machine's own files out of the results.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath("raiz");
        system = dir.filePath("etc/appserver.ini");
        qputenv("ZENTAR_HOME", QFile::encodeName(root));
        qputenv("ZENTAR_APPSERVER_INI", QFile::encodeName(system));
    }
    // Left set and empty, not unset: unset would bring /etc/zentar/appserver.ini back for whatever
    // runs later in the same process.
    void TearDown() override { qputenv("ZENTAR_APPSERVER_INI", ""); }

    QTemporaryDir dir;
    QString root, system;
};

TEST_F(SettingsTest, TheRootsFileOverridesTheSystemsKeyByKey)
{
    write(system, "[RED]\nPuerto=7300\nDireccion=0.0.0.0\n[BASEDATOS]\nArchivo=Datos/a.db\n"
                  "[POSTGRESQL]\nBase=oficina\n");
    // The section and key are in lower case here and capitalised in the system file, so the port
    // check also proves that names match without regard to case: 7400 wins over 7300, while
    // Direccion, absent here, still comes from the system file.
    write(root + "/Version/AppServer.ini", "[red]\npuerto=7400\n[BASEDATOS]\nArchivo=\n");
    const NetSettings net = NetSettings::fromInstallation();
    EXPECT_EQ(net.port, 7400);
    EXPECT_EQ(net.address, "0.0.0.0");
    // A key written empty in the root's file stands for the default, not the system's value.
    EXPECT_EQ(AppServerConfig::fromInstallation().databaseFile, root + "/Datos/zentar.db");
    EXPECT_EQ(PgSettings::fromInstallation().database, "oficina");
    const ServerSettings s;
    EXPECT_EQ(s.FileNames(), (QStringList{root + "/Version/AppServer.ini", system}));
    EXPECT_TRUE(s.ValueExists("POSTGRESQL", "Base"));
    EXPECT_FALSE(s.ValueExists("POSTGRESQL", "Usuario"));

    // Set and empty, the variable names no system file.
    qputenv("ZENTAR_APPSERVER_INI", "");
    EXPECT_EQ(NetSettings::fromInstallation().address, "127.0.0.1");
    EXPECT_EQ(PgSettings::fromInstallation().database, "zentar");
    EXPECT_EQ(ServerSettings().FileNames(), QStringList{root + "/Version/AppServer.ini"});
    // Unset is not the same as empty: with no variable at all the built-in path is used.
    qunsetenv("ZENTAR_APPSERVER_INI");
    EXPECT_EQ(ServerSettings::systemFile(), "/etc/zentar/appserver.ini");
}

TEST_F(SettingsTest, TheConffileListsEverySettingWithTheProgramsDefault)
{
    QFile in(QStringLiteral(ZENTAR_SOURCE_DIR "/packaging/appserver.ini"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(in.readAll());
    // Nothing is set as installed: every setting is a comment.
    static const QRegularExpression set(QStringLiteral("(?m)^[A-Za-z]+\\s*="));
    EXPECT_FALSE(text.contains(set));
    QString uncommented = text;
    // A semicolon followed at once by letters and an equals sign marks a setting, so
    // ";Puerto=7300" would become "Puerto=7300", while prose after "; " stays a comment.
    uncommented.replace(QRegularExpression(QStringLiteral("(?m)^;([A-Za-z]+=)")),
                        QStringLiteral("\\1"));
    static const QRegularExpression key(QStringLiteral("(?m)^([A-Za-z]+)="));
    QStringList keys;
    for (auto m = key.globalMatch(uncommented); m.hasNext();)
        keys << m.next().captured(1);
    // Names are looked for without their section. A setting added to the programs has to be added
    // to this list by hand.
    for (const char* k :
         {"Motor", "Archivo", "Servidor", "Puerto", "Base", "Usuario", "ArchivoClave", "Direccion",
          "Certificado", "Clave", "TramaMaxima", "SegundosConexion", "SegundosIngreso",
          "SegundosInactividad", "MaxSesiones", "MaxConexionesDireccion", "Confianza",
          "RespuestaMaxima", "SegundosEspera"})
        EXPECT_TRUE(keys.contains(QLatin1String(k))) << k;
    // The root has no file of its own in this test, so the uncommented values are the ones read
    // back below.
    write(system, uncommented.toUtf8());

    // d holds the defaults built into the class and n what the conffile gives; a default changed
    // in one place and not in the other fails here.
    const NetSettings d, n = NetSettings::fromInstallation();
    EXPECT_EQ(n.address, d.address);
    EXPECT_EQ(n.port, d.port);
    EXPECT_EQ(n.certificateFile, NetSettings::defaultCertificateFile());
    EXPECT_EQ(n.keyFile, NetSettings::defaultKeyFile());
    // With Confianza as installed, the trust file is the server's own certificate.
    EXPECT_EQ(n.trustFile, NetSettings::defaultCertificateFile());
    EXPECT_EQ(n.maxRequest, d.maxRequest);
    EXPECT_EQ(n.maxResponse, d.maxResponse);
    EXPECT_EQ(n.idleSeconds, d.idleSeconds);
    EXPECT_EQ(n.connectSeconds, d.connectSeconds);
    EXPECT_EQ(n.loginSeconds, d.loginSeconds);
    EXPECT_EQ(n.answerSeconds, d.answerSeconds);
    EXPECT_EQ(n.maxSessions, d.maxSessions);
    EXPECT_EQ(n.maxPerAddress, d.maxPerAddress);
    const AppServerConfig c = AppServerConfig::fromInstallation();
    EXPECT_EQ(c.databaseFile, AppServerConfig::defaultDatabaseFile());
    EXPECT_EQ(c.engine, "SQLITE");
    const PgSettings pd, p = PgSettings::fromInstallation();
    EXPECT_EQ(p.host, pd.host);
    EXPECT_EQ(p.port, pd.port);
    EXPECT_EQ(p.database, pd.database);
    EXPECT_EQ(p.user, pd.user);
}

} // namespace
