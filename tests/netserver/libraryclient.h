// The general library's path through the network server, for the tests of both engines: the
// batch command on a clerk's installation that holds only the server's address and trust file,
// against the same command on the server's own installation (the embedded server and the
// library's direct connection): both layouts of the flat file come out byte for byte the same,
// a contract that cannot be written is logged in the server's database under the clerk and
// printed in the error report, and the clerk's installation holds no database. And the attack
// cases' channel over a network connection.
#pragma once

#include "platform/core/exceptions.h"
#include "platform/remote/resultset.h"
#include "platform/remote/sdcomconnection.h"
#include "serverprocess.h"
#include "tests/appserver/libraryattacks.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

struct BatchThroughServer
{
    QString serverHome;    // the server's installation (its certificate)
    QString referenceHome; // where the embedded run is made (empty: the server's)
    QString address;       // the network server
    const char* user = "DEMO";
    const char* password = "";
    // The first column of every row of a statement on the network server's database.
    std::function<QStringList(const QString& sql)> query;
    // Runs a statement on every database the two runs read (the network server's, and the
    // embedded server's when it is another).
    std::function<void(const QString& sql)> exec;
};

inline QString PdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline void RunBatchThroughServer(const BatchThroughServer& b)
{
    // Two June contracts of company 1 whose employees' names have a letter the flat file's code
    // page lacks (one hired in June, one who left in June): their rows fail and are logged, the
    // second appended to the run's row; the others are written.
    QStringList codes =
        b.query("SELECT MIN(COD_EMPL) FROM NM_CONTR WHERE COD_EMPR = 1 AND FEC_INGR >= "
                "'2025-06-01' AND FEC_INGR < '2025-07-01'");
    codes << b.query(QStringLiteral("SELECT MIN(COD_EMPL) FROM NM_CONTR WHERE COD_EMPR = 1 AND "
                                    "FEC_DEJA >= '2025-06-01' AND FEC_DEJA < '2025-07-01' AND "
                                    "IND_ACTI = 'I' AND COD_EMPL <> %1")
                         .arg(codes.value(0, QStringLiteral("0"))));
    ASSERT_EQ(codes.size(), 2);
    ASSERT_FALSE(codes[0].isEmpty() || codes[1].isEmpty());
    struct Restore
    {
        const BatchThroughServer& b;
        QStringList codes, names;
        ~Restore()
        {
            for (int i = 0; i < names.size(); ++i)
                b.exec(QStringLiteral("UPDATE BI_EMPLE SET NOM_EMPL = '%1' WHERE COD_EMPR = 1 "
                                      "AND COD_EMPL = %2")
                           .arg(QString(names[i]).replace('\'', "''"), codes[i]));
        }
    } restore{b, codes, {}};
    for (const QString& code : codes) {
        restore.names << b.query(
            QStringLiteral("SELECT NOM_EMPL FROM BI_EMPLE WHERE COD_EMPR = 1 AND COD_EMPL = %1")
                .arg(code));
        b.exec(QStringLiteral("UPDATE BI_EMPLE SET NOM_EMPL = 'Łukasz' WHERE COD_EMPR = 1 AND "
                              "COD_EMPL = %1")
                   .arg(code));
    }
    ASSERT_EQ(restore.names.size(), 2);

    QTemporaryDir client, local;
    const QString remoteProfile =
        WriteClientInstallation(client.path(), b.serverHome, b.address, b.user, b.password);
    const QString referenceHome = b.referenceHome.isEmpty() ? b.serverHome : b.referenceHome;
    const QString localProfile =
        WriteClientInstallation(referenceHome, referenceHome, QString(), b.user, b.password);
    const auto logRows = [&b] {
        return b.query("SELECT TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = 1 AND "
                       "UPPER(RTRIM(COD_USUA)) = 'DEMO'");
    };

    const struct
    {
        const char* file;
        bool headAndClose;
    } layouts[] = {{"SSRETIRO.csv", false}, {"VARCAFAM.txt", true}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.file);
        const auto args = [&](const QString& profile, const QString& folder) {
            QStringList a{"--perfil",  profile,
                          "--empresa", "1",
                          "--desde",   "01/06/2025",
                          "--hasta",   "30/06/2025",
                          "--plano",   folder + '/' + QString::fromLatin1(layout.file),
                          "--errores", folder + "/errores.pdf",
                          "--json",    "--silencioso"};
            // The selection has no order of its own: each engine reads in its own.
            a << "--orden"
              << "cod_empl,nro_cont";
            if (layout.headAndClose)
                a << "--cabeza-cierre";
            return a;
        };
        const QStringList before = logRows();
        const BatchRun remote = RunBatch(client.path(), args(remoteProfile, client.path()));
        ASSERT_EQ(remote.code, 1) << remote.err.toStdString();
        EXPECT_FALSE(remote.err.contains("No existe la base de datos")) << remote.err.toStdString();
        // The run's log row is the server's, under the clerk, with both contracts' lines.
        QStringList rows = logRows();
        ASSERT_EQ(rows.size(), before.size() + 1);
        for (const QString& row : before)
            rows.removeOne(row);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].count(QStringLiteral("U+0141")), 2) << rows[0].toStdString();
        EXPECT_EQ(rows[0].count(QStringLiteral("\r\n")), 1) << rows[0].toStdString();

        const BatchRun direct = RunBatch(referenceHome, args(localProfile, local.path()));
        ASSERT_EQ(direct.code, 1) << direct.err.toStdString();
        const QJsonObject r = QJsonDocument::fromJson(remote.out).object();
        const QJsonObject d = QJsonDocument::fromJson(direct.out).object();
        EXPECT_EQ(r.value("errores").toInt(), 2);
        EXPECT_EQ(r.value("errores"), d.value("errores"));
        EXPECT_EQ(r.value("seleccionados"), d.value("seleccionados"));
        EXPECT_EQ(r.value("escritos"), d.value("escritos"));

        QFile a(client.filePath(QString::fromLatin1(layout.file)));
        QFile e(local.filePath(QString::fromLatin1(layout.file)));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly));
        ASSERT_TRUE(e.open(QIODevice::ReadOnly));
        const QByteArray bytes = a.readAll();
        const QByteArray expected = e.readAll();
        EXPECT_GT(bytes.size(), 0);
        if (bytes != expected) {
            const QList<QByteArray> got = bytes.split('\n'), want = expected.split('\n');
            int i = 0;
            while (i < got.size() && i < want.size() && got[i] == want[i])
                ++i;
            ADD_FAILURE() << "the flat file through the server differs at line " << i + 1 << ":\n"
                          << got.value(i).toStdString() << "\n"
                          << want.value(i).toStdString();
        }

        // The error report prints the run's row, read back through the server.
        const QString report = PdfText(client.filePath("errores.pdf"));
        EXPECT_TRUE(report.contains(QStringLiteral("U+0141"))) << report.toStdString();
        for (const QString& code : codes)
            EXPECT_TRUE(report.contains(code)) << report.toStdString();
        EXPECT_TRUE(PdfText(local.filePath("errores.pdf")).contains(QStringLiteral("U+0141")));
    }
    // The clerk's installation holds the trust file, the profile and the outputs: no database,
    // no connection settings.
    QDirIterator it(client.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        EXPECT_FALSE(f.endsWith(QLatin1String(".db")) || f.endsWith(QLatin1String("Conexion.ini")))
            << f.toStdString();
    }
    QFile::remove(localProfile);
}

// The attack cases' requests over a logged-in network connection; the snapshot is the test's.
inline LibraryAttacks::Channel NetworkLibraryChannel(SDCOMConnection& c,
                                                     std::function<QString()> snapshot)
{
    LibraryAttacks::Channel ch;
    ch.execute = [&c](const VariantArray& in, QString* message) {
        VariantArray args{Variant(in), Variant(), Variant()};
        const int r = c.AppServerCall(QStringLiteral("EjecutarSQL"), args).toInteger();
        *message = VarToStr(args[2]);
        return r;
    };
    ch.sequence = [&c](const Variant& key, Variant* number, QString* message) {
        VariantArray args{key, Variant(), Variant()};
        const int r = c.AppServerCall(QStringLiteral("GenerarRMT"), args).toInteger();
        *number = args[1];
        *message = VarToStr(args[2]);
        return r;
    };
    ch.read = [&c](const QString& text) {
        QStringList rows;
        try {
            ResultSetReader r(c.OpenProvider("DtsPTemporal", text, Variant(VariantArray{})));
            for (int i = 0; i < r.rowCount(); ++i) {
                QStringList cells;
                for (int j = 0; j < r.columns().size(); ++j)
                    cells << VarToStr(r.nextCell()).trimmed();
                rows << cells.join('|');
            }
        } catch (const Exception& e) {
            rows = QStringList{"<error> " + e.Message()};
        }
        return rows;
    };
    ch.snapshot = std::move(snapshot);
    return ch;
}
