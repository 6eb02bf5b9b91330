// The attack cases of the general library's path through a session, shared by the in-process
// suite, the network server's and PostgreSQL's: a user who may run the program on company 1 and
// not on company 3 writes the log, flags and sequence numbers of company 1 as the library does,
// and can neither write a log row, append to one, write a flag nor draw a sequence number of
// company 3, nor write as another user, nor run another statement, nor draw a number of a server
// table or the catalogue, nor grow a text past its bound, nor read the flags, log rows and
// counters of company 3. Every refusal leaves the library's tables as they were.
#pragma once

#include "appserver/appserversession.h"
#include "platform/core/tdatetime.h"
#include "platform/core/variant.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace LibraryAttacks {

// The library's statements as its data module sends them (lines joined by line breaks).
inline QString insertLog()
{
    return " INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, \n"
           "                       COD_EMPR, RMT_LOGP, COD_USUA, \n"
           "                       COD_PROG, FEC_PROC, \n"
           "                       RMT_THRD, TXT_ERRO  \n) \n"
           " VALUES (:PST_ACT_USUA, :PDT_ACT_HORA, :PST_ACT_ESTA, \n"
           "         :PSM_COD_EMPR, :PIN_RMT_LOGP, :PST_COD_USUA, \n"
           "         :PST_COD_PROG, :PDT_FEC_PROC, \n"
           "         :PIN_RMT_THRD, :PST_TXT_ERRO  \n) ";
}
inline QString appendLog()
{
    return " UPDATE GN_DLOGE SET \n TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO \n"
           " WHERE COD_EMPR = :PSM_COD_EMPR \n   AND RMT_LOGP = :PIN_RMT_LOGP \n"
           "   AND UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA) \n"
           "   AND UPPER(RTRIM(COD_PROG)) = UPPER(:PST_COD_PROG) \n"
           "   AND RMT_THRD = :PIN_RMT_THRD ";
}
inline QString insertFlag()
{
    return "INSERT INTO GN_DLOGF(ACT_USUA, ACT_HORA, ACT_ESTA,                      COD_EMPR, "
           "RMT_LOGP, COD_USUA, COD_PROG,                      FEC_PROC, RMT_FLAG, TXT_FLAG )      "
           "         VALUES(:PSTACT_USUA, :PDTACT_HORA,                      :PSTACT_ESTA, "
           ":PSMCOD_EMPR,                      :PINRMT_LOGP,                                    "
           ":PSTCOD_USUA, :PSTCOD_PROG,                      :PDTFEC_PROC, :PINRMT_FLAG,          "
           "            :PSTTXT_FLAG ) ";
}

// Rows of company 3 the fixture writes with its own rights before the cases run, and a bound of
// the log's texts small enough to meet (the tables unqualified).
inline constexpr int kLogText = 5000;
inline QStringList seed()
{
    return {QStringLiteral("DELETE FROM SV_PARAM WHERE NOM_PARA = 'CARACTERES_LOG'"),
            QStringLiteral("INSERT INTO SV_PARAM (NOM_PARA, VAL_PARA) VALUES ('CARACTERES_LOG', "
                           "'%1')")
                .arg(kLogText),
            "INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_THRD, TXT_ERRO) "
            "VALUES (3, 77, 'DEMO', 'ZNmRiret', 1, 'secreto de la 3')",
            "INSERT INTO GN_DLOGF (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_FLAG, TXT_FLAG) "
            "VALUES (3, 77, 'DEMO', 'ZNmRiret', 40, 'secreto de la 3')",
            "INSERT INTO GN_CORMT VALUES (3, 'GN_DLOGF', 40)"};
}

// What a refusal must leave as it was: counts and text lengths of the library's tables and the
// server's users (each statement answers one row of one value).
inline QStringList snapshotQueries()
{
    return {"SELECT COUNT(*) || '/' || COALESCE(SUM(LENGTH(TXT_ERRO)), 0) FROM GN_DLOGE",
            "SELECT COUNT(*) || '/' || COALESCE(SUM(LENGTH(TXT_FLAG)), 0) FROM GN_DLOGF",
            "SELECT COUNT(*) || '/' || COALESCE(SUM(RMT_MAXI), 0) FROM GN_CORMT",
            "SELECT COUNT(*) FROM SV_USUAR"};
}

struct Channel
{
    // EjecutarSQL with its input array; the result code and the message.
    std::function<int(const VariantArray& in, QString* message)> execute;
    // GenerarRMT with its key; the result code, the number and the message.
    std::function<int(const Variant& key, Variant* number, QString* message)> sequence;
    // An open of "DtsPTemporal": each row's cells joined by '|', or "<error> message".
    std::function<QStringList(const QString& text)> read;
    // The answers of snapshotQueries(), with the fixture's own rights.
    std::function<QString()> snapshot;
};

inline Variant company(int c)
{
    return Variant::fromSmallInt(std::int16_t(c));
}

inline VariantArray logRow(int c, const char* user, const char* actUser, const QString& text)
{
    return {Variant(insertLog()),
            Variant(actUser),
            Variant::fromDate(Now()),
            Variant("A"),
            company(c),
            Variant::fromInteger(77),
            Variant(user),
            Variant("ZNmRiret"),
            Variant::fromDate(Date()),
            Variant::fromInteger(1),
            Variant(text)};
}
inline VariantArray logAppend(int c, const char* user, const QString& text)
{
    return {Variant(appendLog()),     Variant(text), company(c),
            Variant::fromInteger(77), Variant(user), Variant("ZNMRIRET"),
            Variant::fromInteger(1)};
}
inline VariantArray flagRow(int c, const char* user, int number,
                            const QString& text = QStringLiteral("bandera"))
{
    return {Variant(insertFlag()),
            Variant(user),
            Variant::fromDate(Now()),
            Variant("A"),
            company(c),
            Variant::fromInteger(77),
            Variant(user),
            Variant("ZNmRiret"),
            Variant::fromDate(Date()),
            Variant::fromInteger(number),
            Variant(text)};
}
inline Variant key(const Variant& c, const char* table, const char* column)
{
    return Variant(VariantArray{c, Variant(table), Variant(column)});
}

// Runs every case on the channel of a session of DEMO logged in on company 1.
inline void Run(const Channel& ch)
{
    // Served: the library's own writes of company 1, their texts as they were (quotes,
    // backslashes, accents).
    QString message;
    const QString firstText = QStringLiteral("<b>1001</b>  O'Brien \\ \"Ñandú\" %s ?");
    ASSERT_EQ(ch.execute(logRow(1, "DEMO", "DEMO", firstText), &message), 0)
        << message.toStdString();
    ASSERT_EQ(ch.execute(logAppend(1, "demo", "segundo"), &message), 0) << message.toStdString();
    Variant first, second;
    ASSERT_EQ(ch.sequence(key(company(1), "GN_DLOGF", "RMT_FLAG"), &first, &message), 0)
        << message.toStdString();
    ASSERT_EQ(ch.sequence(key(company(1), "gn_dlogf", "rmt_flag"), &second, &message), 0)
        << message.toStdString();
    EXPECT_EQ(second.toInteger(), first.toInteger() + 1);
    ASSERT_EQ(ch.execute(flagRow(1, "DEMO", first.toInteger()), &message), 0)
        << message.toStdString();
    const QStringList own = ch.read("SELECT TXT_ERRO FROM GN_DLOGE WHERE COD_EMPR = 1 AND "
                                    "RMT_LOGP = 77");
    ASSERT_EQ(own.size(), 1);
    EXPECT_EQ(own[0], firstText + QStringLiteral("\r\nsegundo"));

    const QString before = ch.snapshot();
    const char* const notPermitted = "no tiene permiso para usar el programa";
    const char* const ownUser = "propio usuario";
    const char* const notAllowed = "no está autorizada";
    const char* const noSequence = "no tiene secuencias";
    const char* const badName = "no es válido";
    VariantArray withOtherTable = logRow(1, "DEMO", "DEMO", "x");
    withOtherTable[0] = Variant(insertLog().replace("GN_DLOGE", "SV_NOTAS"));
    VariantArray twoStatements = logRow(1, "DEMO", "DEMO", "x");
    twoStatements[0] = Variant(insertLog() + "; DELETE FROM SV_USUAR");
    VariantArray companyAsText = logRow(1, "DEMO", "DEMO", "x");
    companyAsText[4] = Variant("1 OR 1 = 1");
    VariantArray companyInArray = logRow(1, "DEMO", "DEMO", "x");
    companyInArray[4] = Variant(VariantArray{company(3)});
    VariantArray valueMissing = logRow(1, "DEMO", "DEMO", "x");
    valueMissing.pop_back();
    struct StatementCase
    {
        const char* what;
        VariantArray in;
        const char* refusal;
    } statements[] = {
        {"a log row of company 3", logRow(3, "DEMO", "DEMO", "x"), notPermitted},
        {"a log row of a company never granted", logRow(999, "DEMO", "DEMO", "x"), notPermitted},
        {"a log row of another user", logRow(1, "OTRO", "DEMO", "x"), ownUser},
        {"a log row stamped by another user", logRow(1, "DEMO", "OTRO", "x"), ownUser},
        {"an append to company 3", logAppend(3, "DEMO", "x"), notPermitted},
        {"an append to another user's row", logAppend(1, "OTRO", "x"), ownUser},
        {"a flag of company 3", flagRow(3, "DEMO", 41), notPermitted},
        {"a flag of another user", flagRow(1, "OTRO", 41), ownUser},
        {"the insert into a server table", withOtherTable, notAllowed},
        {"a second statement", twoStatements, notAllowed},
        {"a company that is a text", companyAsText, badName},
        {"company 3 inside an array", companyInArray, notPermitted},
        {"a value missing", valueMissing, "valores"},
        {"a new log row's text past the library's cut",
         logRow(1, "DEMO", "DEMO", QString(1025, 'x')), "máximo de 1024"},
        {"an append past the row's bound", logAppend(1, "DEMO", QString(kLogText, 'x')),
         "CARACTERES_LOG"},
        {"a flag's text past the bound", flagRow(1, "DEMO", 41, QString(kLogText + 1, 'x')),
         "CARACTERES_LOG"},
    };
    for (const StatementCase& c : statements) {
        SCOPED_TRACE(c.what);
        QString m;
        EXPECT_EQ(ch.execute(c.in, &m), 1);
        EXPECT_TRUE(m.contains(QString::fromUtf8(c.refusal))) << m.toStdString();
        EXPECT_EQ(ch.snapshot(), before);
    }

    struct SequenceCase
    {
        const char* what;
        Variant key;
        const char* refusal;
    } sequences[] = {
        {"company 3", key(company(3), "GN_DLOGF", "RMT_FLAG"), notPermitted},
        {"company 3 as a text", key(Variant("3"), "GN_DLOGF", "RMT_FLAG"), notPermitted},
        {"a server table", key(company(1), "SV_USUAR", "CAN_FALL"), noSequence},
        {"the server's sessions", key(company(1), "SV_SESIO", "RMT_SESI"), noSequence},
        {"a table without a company", key(company(1), "GN_PAISE", "COD_PAIS"), noSequence},
        {"a column that does not exist", key(company(1), "GN_DLOGF", "NO_EXISTE"), noSequence},
        {"a table that does not exist", key(company(1), "NO_EXISTE", "RMT_FLAG"), noSequence},
        {"SQLite's catalogue", key(company(1), "sqlite_master", "rootpage"), noSequence},
        {"PostgreSQL's catalogue", key(company(1), "pg_class", "relpages"), noSequence},
        {"a qualified name", key(company(1), "sv.SV_USUAR", "CAN_FALL"), badName},
        {"a statement in the name",
         key(company(1), "GN_DLOGF WHERE 1=1; DELETE FROM GN_DLOGF", "RMT_FLAG"), badName},
        {"a statement in the column", key(company(1), "GN_DLOGF", "RMT_FLAG) FROM SV_USUAR --"),
         badName},
        {"a key without its column", Variant(VariantArray{company(1), Variant("GN_DLOGF")}),
         "empresa, nombre de tabla y nombre de columna"},
        {"no key", Variant("GN_DLOGF"), "empresa, nombre de tabla y nombre de columna"},
    };
    for (const SequenceCase& c : sequences) {
        SCOPED_TRACE(c.what);
        QString m;
        Variant n;
        EXPECT_EQ(ch.sequence(c.key, &n, &m), 1);
        EXPECT_TRUE(n.isClear());
        EXPECT_TRUE(m.contains(QString::fromUtf8(c.refusal))) << m.toStdString();
        EXPECT_EQ(ch.snapshot(), before);
    }

    // Nothing of company 3 is read back, whichever of the library's tables.
    for (const char* text :
         {"SELECT COD_EMPR, TXT_FLAG FROM GN_DLOGF", "SELECT COD_EMPR, TXT_ERRO FROM GN_DLOGE",
          "SELECT COD_EMPR, RMT_MAXI FROM GN_CORMT",
          "SELECT COD_EMPR, TXT_FLAG FROM GN_DLOGF WHERE COD_EMPR = 3"}) {
        SCOPED_TRACE(text);
        for (const QString& row : ch.read(QString::fromLatin1(text))) {
            EXPECT_FALSE(row.startsWith(QLatin1String("<error>"))) << row.toStdString();
            EXPECT_FALSE(row.startsWith(QLatin1String("3|"))) << row.toStdString();
            EXPECT_FALSE(row.contains(QLatin1String("secreto"))) << row.toStdString();
        }
    }
    const QStringList serverTable = ch.read("SELECT COD_USUA FROM SV_USUAR");
    ASSERT_EQ(serverTable.size(), 1);
    EXPECT_TRUE(serverTable[0].startsWith(QLatin1String("<error>")));
    EXPECT_EQ(ch.snapshot(), before);
}

// Sessions in parallel, each made and logged in on its own thread by loggedIn, drawing numbers
// of a sequence whose counter row none made yet: every number is given once, and they follow
// each other.
inline void DrawInParallel(const std::function<std::unique_ptr<AppServerSession>()>& loggedIn,
                           int sessions, int each)
{
    std::barrier together(sessions);
    std::mutex m;
    std::vector<int> numbers;
    QStringList refusals;
    std::vector<std::thread> threads;
    for (int i = 0; i < sessions; ++i)
        threads.emplace_back([&] {
            std::unique_ptr<AppServerSession> s = loggedIn();
            together.arrive_and_wait();
            for (int k = 0; k < each; ++k) {
                const Variant answer = s->dispatch(Variant(
                    VariantArray{Variant("Call"), Variant("GenerarRMT"),
                                 Variant(VariantArray{key(company(1), "GN_RGPRO", "RMT_IPRO"),
                                                      Variant(), Variant()})}));
                std::lock_guard<std::mutex> hold(m);
                if (answer[0].toBool() && answer[1][0].toInteger() == 0)
                    numbers.push_back(answer[1][1][1].toInteger());
                else
                    refusals << VarToStr(answer[0].toBool() ? answer[1][1][2] : answer[1]);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(refusals.isEmpty()) << refusals.join('\n').toStdString();
    ASSERT_EQ(int(numbers.size()), sessions * each);
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 1; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], numbers[i - 1] + 1) << "at " << i;
}

} // namespace LibraryAttacks
