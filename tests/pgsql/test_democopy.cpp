// The demo rows on PostgreSQL: the same rows as the SQLite demo database from the same seed,
// table by table (counts and an ordered digest of every contract), and the month's selection of
// the listing gives the same rows on both engines.
#include "appserver/serverdatabase.h"
#include "pgsql/pgclientquery.h"
#include "pgsql/pgdemocopy.h"
#include "pgsql/pgmarkers.h"
#include "pgsql/pgsettings.h"
#include "platform/remote/resultset.h"
#include "tools/demo-db/demogenerator.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Hashes the cells in the order the query gives them, so both queries need the same ORDER BY. The
// bar after each cell keeps neighbours apart: 1 and 23 give "1|23|", 12 and 3 give "12|3|". Blanks
// around a value are dropped, and a null counts like an empty text. The query is read to its end.
QString digest(QSqlQuery& q)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    while (q.next())
        for (int i = 0; i < q.record().count(); ++i)
            h.addData(q.value(i).toString().trimmed().toUtf8() + '|');
    return QString::fromLatin1(h.result().toHex());
}

TEST(PgDemoCopy, BothEnginesHoldTheSameRows)
{
    const QString text = qEnvironmentVariable("ZENTAR_PG_TEST");
    if (text.isEmpty())
        GTEST_SKIP() << "ZENTAR_PG_TEST no está definido (scripts/pg-private.sh lo define)";
    QTemporaryDir dir;
    qputenv("ZENTAR_DEMO_CLAVE", "clave-copia");
    DemoOptions options;
    options.databaseFile = dir.filePath("Datos/zentar.db");
    options.employees = 400;
    options.endMonth = QDate(2025, 6, 1);
    GenerateDemoDatabase(options);

    const PgSettings admin = PgSettings::fromConnectionText(text);
    // The process id in the name keeps parallel runs from dropping each other's database.
    const QString name = QStringLiteral("zentar_copia_%1").arg(QCoreApplication::applicationPid());
    {
        QSqlDatabase a = admin.open(QStringLiteral("copia-admin"));
        QSqlQuery(a).exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
        // Asserted, unlike the DROP before it, since the rest of the test needs this database.
        ASSERT_TRUE(QSqlQuery(a).exec(QStringLiteral("CREATE DATABASE %1").arg(name)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("copia-admin"));
    {
        PgSettings onCopy = admin;
        onCopy.database = name;
        QSqlDatabase pg = onCopy.open(QStringLiteral("copia-pg"));
        const qint64 copied = PgDemoCopy::copy(options.databaseFile, pg, PgSchema::Roles{});
        // A floor, not an exact count: it catches a copy that moves next to nothing, which the
        // comparisons between tables might not show if the source were empty too.
        EXPECT_GT(copied, 1000);

        ServerDatabase lite(options.databaseFile);
        const char* const tables[] = {"GN_EMPRE", "NM_PARAM", "GN_CCOST", "NM_MDEJA", "BI_EMPLE",
                                      "NM_CONTR", "NM_DECON", "GN_DIVIP", "GN_PAISE", "GN_PROGR"};
        // The upper-case names serve both engines: PostgreSQL folds unquoted names to lower case,
        // and SQLite ignores their case.
        for (const char* t : tables) {
            SCOPED_TRACE(t);
            QSqlQuery p(pg);
            ASSERT_TRUE(p.exec(QStringLiteral("SELECT COUNT(*) FROM zentar.%1").arg(t)));
            p.next();
            EXPECT_EQ(p.value(0).toLongLong(),
                      lite.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)).toLongLong());
        }
        // The place %1 takes the table with its schema for PostgreSQL and without it for SQLite.
        // The order by company, employee and contract is needed because the digest depends on the
        // sequence of rows.
        const QString contracts = QStringLiteral(
            "SELECT COD_EMPR, COD_EMPL, NRO_CONT, TIP_CONT, IND_ACTI, COD_MDEJ, COD_CCOS FROM %1 "
            "ORDER BY COD_EMPR, COD_EMPL, NRO_CONT");
        QSqlQuery p(pg);
        ASSERT_TRUE(p.exec(contracts.arg("zentar.NM_CONTR")));
        QSqlQuery l = lite.exec(contracts.arg("NM_CONTR"));
        EXPECT_EQ(digest(p), digest(l));
        // The listing's month selection, as the client sends it, gives the same rows on both
        // engines for a granted company and none for another one.
        const QString selection = QStringLiteral(
            "SELECT PA.COD_EMPR, CO.COD_EMPL, CO.NRO_CONT, CO.FEC_INGR, CO.FEC_DEJA, CO.IND_ACTI, "
            "CO.SUE_BASI FROM NM_PARAM PA, NM_CONTR CO WHERE CO.COD_EMPR = PA.COD_EMPR AND "
            "((CO.FEC_INGR >= :fecdesde AND CO.FEC_INGR <= :fechasta) OR ((CO.FEC_DEJA >= "
            ":fecdesde AND CO.FEC_DEJA <= :fechasta) AND CO.IND_ACTI = 'I')) AND PA.COD_EMPR = "
            ":codempre");
        // The text has five marks but three names: a repeated name shares one position, numbered
        // by first appearance. The values passed to runResultSet must follow that order: first
        // day, last day, company.
        const PgPositional positional = ToPgPositional(selection);
        EXPECT_EQ(positional.names, (QStringList{"fecdesde", "fechasta", "codempre"}));
        // The client's text is run from a connection of the server's role, as the server itself
        // does it, and not from the admin's.
        PgSettings asServer = onCopy;
        asServer.user = QStringLiteral("zentar_servidor");
        QSqlDatabase server = asServer.open(QStringLiteral("copia-servidor"));
        // Company 1 is among the granted 1, 2 and 5; company 3 is not.
        for (const int company : {1, 3}) {
            SCOPED_TRACE(company);
            const QByteArray bytes = PgClientQuery::runResultSet(
                server, QStringLiteral("zentar_cliente"), {1, 2, 5}, positional.sql,
                {QStringLiteral("2025-05-01 00:00:00"), QStringLiteral("2025-05-31 00:00:00"),
                 company},
                PgClientQuery::Limits{});
            ResultSetReader rows(bytes);
            // The expected count is written with literal dates and an open upper end. Below
            // 2025-06-01 keeps 31 May whether or not the stored value carries a midnight time,
            // which a text comparison with '2025-05-31' might leave out.
            const QVariant expected = lite.scalar(
                QStringLiteral("SELECT COUNT(*) FROM NM_PARAM PA, NM_CONTR CO WHERE CO.COD_EMPR = "
                               "PA.COD_EMPR AND ((CO.FEC_INGR >= '2025-05-01' AND CO.FEC_INGR < "
                               "'2025-06-01') OR ((CO.FEC_DEJA >= '2025-05-01' AND CO.FEC_DEJA < "
                               "'2025-06-01') AND CO.IND_ACTI = 'I')) AND PA.COD_EMPR = %1")
                    .arg(company));
            // For company 3 the expected number is 0 whatever SQLite counts, since SQLite applies
            // no grants here.
            EXPECT_EQ(rows.rowCount(), company == 1 ? expected.toInt() : 0);
            if (company == 1) {
                EXPECT_GT(rows.rowCount(), 0);
                // Positions follow the SELECT list: 0 is COD_EMPR, 3 is FEC_INGR and 6 is
                // SUE_BASI.
                EXPECT_EQ(rows.columns().value(0).type, VarType::SmallInt);
                EXPECT_EQ(rows.columns().value(3).type, VarType::Date);
                EXPECT_EQ(rows.columns().value(6).type, VarType::Double);
                // Holds for whichever row comes first, as the selection keeps company 1 alone;
                // that is why it needs no ORDER BY.
                EXPECT_TRUE(rows.nextCell().identical(Variant::fromSmallInt(1)));
            }
        }
        // This session and the admin's must be closed before the DROP at the end, which has no
        // FORCE and would be refused.
        server.close();
        // The users and their grants are in the server's schema.
        ASSERT_TRUE(p.exec("SELECT COUNT(*) FROM sv.SV_USUAR"));
        p.next();
        EXPECT_EQ(p.value(0).toInt(), lite.scalar("SELECT COUNT(*) FROM SV_USUAR").toInt());
        pg.close();
    }
    // Done after the block, when the handles and queries on both connections are gone, as Qt
    // requires.
    QSqlDatabase::removeDatabase(QStringLiteral("copia-pg"));
    QSqlDatabase::removeDatabase(QStringLiteral("copia-servidor"));
    {
        // A new connection to the admin's own database: PostgreSQL won't drop the database a
        // session is connected to.
        QSqlDatabase a = admin.open(QStringLiteral("copia-admin"));
        QSqlQuery(a).exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("copia-admin"));
}

} // namespace

int main(int argc, char** argv)
{
    // Needed before the tests, because Qt loads its SQL drivers as plugins through the application
    // object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
