// A small server database built from the real schema, with two companies' worth of rows and
// users of every kind, and a session over it that the tests drive request by request.
#pragma once

#include "appserver/appserversession.h"
#include "appserver/passwordhash.h"
#include "appserver/serverdatabase.h"
#include "appserver/sqlvalues.h"
#include "appserver/statementguard.h"
#include "platform/core/exceptions.h"
#include "platform/remote/resultset.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Builds a new database in a temporary directory for each test, seeds it with companies,
// employees, contracts and users, and opens one AppServerSession on it. Tests reach the session
// through login, call and open, which wrap their arguments in the arrays that dispatch takes and
// unpack its answer. call leaves the returned arguments in outArgs, and login copies result and
// error from there. A refusal is reported by open in its Answer, whereas call throws it.
struct Answer
{
    bool ok = false;
    QString message;
    QList<ResultColumn> columns;
    QList<VariantArray> rows;
};

class ServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs without its
        // directory.
        ASSERT_TRUE(dir.isValid());
        config.databaseFile = dir.filePath("Datos/zentar.db");
        // The seeded users all share this password, since their rows store the same hash.
        password = PasswordHash::randomPassword(12);
        {
            // This connection lives only in the inner block, so it is gone before the session
            // below opens the same file.
            ServerDatabase db(config.databaseFile, ServerDatabase::Creation::Allowed);
            auto x = [&](const QString& sql, const QVariantList& v = {}) { db.exec(sql, v); };
            const QString hash = PasswordHash::make(password, PasswordHash::kMinIterations);
            const QString d = SqlDateText(EncodeDate(2024, 1, 1));
            x("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG) VALUES ('ZNmRiret', 'Listado')");
            // Number, name, country and initials. The insert binds c[3] before c[2] because
            // INI_EMPR precedes PAI_EMPR in the statement. The numbers run from one digit to
            // three, and the name of company 3 holds a comma, quotes and an Ñ.
            const char* const companies[][4] = {{"1", "Andina", "1", "AND"},
                                                {"3", "Otra, \"La Ñ\" S.A.", "1", "OTR"},
                                                {"5", "Oriental C.A.", "6", "ORI"},
                                                {"12", "Doce", "1", "DOC"},
                                                {"123", "Ciento veintitrés", "1", "CVT"}};
            for (const auto& c : companies)
                x("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR, INI_EMPR, PAI_EMPR, "
                  "BMP_REPO) "
                  "VALUES (?, ?, 900, ?, ?, ?)",
                  {QString(c[0]).toInt(), QString::fromUtf8(c[1]), c[3], QString(c[2]).toInt(),
                   QByteArray("\x89PNG", 4)});
            x("INSERT INTO NM_PARAM (COD_EMPR, SAL_MINL) VALUES (1, 1300000)");
            x("INSERT INTO NM_PARAM (COD_EMPR, SAL_MINL) VALUES (3, 1300000)");
            x("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, FEC_NACI, SEX_EMPL, "
              "PAI_RESI, DTO_RESI, MPI_RESI, LOC_RESI) VALUES (1, 1001, 'José', 'Muñoz Peña', ?, "
              "'M', 1, 5, 1, 0)",
              {d});
            x("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL) VALUES (3, 3001, "
              "'Ana', 'Ríos')");
            // Employee 1001 gets two contracts: this active one without FEC_DEJA, and the next
            // one, ended on 2024-03-01 with COD_MDEJ '01', a code that NM_MDEJA names below.
            x("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CCOS, FEC_INGR, FEC_DEJA, "
              "COD_MDEJ, TIP_CONT, IND_ACTI, SUE_BASI, COD_TNOM, RMT_NIVE) VALUES (1, 1001, "
              "'2024000001', 10, ?, NULL, NULL, 'F', 'A', 5200000, 1, 3)",
              {SqlDateText(EncodeDate(2024, 3, 15))});
            x("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CCOS, FEC_INGR, FEC_DEJA, "
              "COD_MDEJ, TIP_CONT, IND_ACTI, SUE_BASI) VALUES (1, 1001, '2023000001', 10, ?, ?, "
              "'01', 'I', 'I', 2000000)",
              {SqlDateText(EncodeDate(2023, 1, 2)), SqlDateText(EncodeDate(2024, 3, 1))});
            x("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, FEC_INGR, TIP_CONT, IND_ACTI) "
              "VALUES (3, 3001, '2024000009', ?, 'S', 'A')",
              {SqlDateText(EncodeDate(2024, 3, 5))});
            x("INSERT INTO NM_DECON (COD_EMPR, COD_EMPL, NRO_CONT, COD_VARI, VAL_VARI) VALUES "
              "(1, 1001, '2024000001', 'REC_SBOE', 'S')");
            x("INSERT INTO GN_CCOST (COD_EMPR, COD_CCOS, NOM_CCOS) VALUES (1, 10, "
              "'Administración')");
            x("INSERT INTO NM_MDEJA (COD_EMPR, COD_MDEJ, NOM_MDEJ) VALUES (1, '01', 'Renuncia')");
            x("INSERT INTO GN_PAISE (COD_PAIS, NOM_PAIS) VALUES (1, 'COLOMBIA')");
            // A zero means no deeper level: 1, 5, 0, 0 is the department, 1, 5, 1, 0 a
            // municipality in it and 1, 5, 1, 7 a place within that one. The residence of employee
            // 1001 is the second.
            x("INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO) VALUES "
              "(1, 5, 0, 0, 'ANTIOQUIA')");
            x("INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO) VALUES "
              "(1, 5, 1, 0, 'MEDELLÍN')");
            x("INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO) VALUES "
              "(1, 5, 1, 7, 'EL POBLADO')");
            // Users: DEMO (C; program on 1, 12 and 123, not on 3), ADMIN (A), SINPERM (C without
            // the program), BLOQ (blocked), INACT (disabled).
            const char* const users[][3] = {{"DEMO", "S", "N"},
                                            {"ADMIN", "S", "N"},
                                            {"SINPERM", "S", "N"},
                                            {"BLOQ", "S", "S"},
                                            {"INACT", "N", "N"}};
            for (const auto& u : users)
                x("INSERT INTO SV_USUAR (COD_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, MEN_BLOQ, "
                  "CAN_FALL) "
                  "VALUES (?, ?, ?, ?, 'Acceso suspendido', 0)",
                  {u[0], hash, u[1], u[2]});
            // Links a user to a company with a type, then adds the program's flags there, of which
            // only the first, perm, varies. These inserts name no columns, so the order of the
            // values must follow the schema.
            auto grant = [&](const char* user, int company, const char* type, const char* perm) {
                x("INSERT INTO SV_USEMP VALUES (?, ?, ?)", {user, company, type});
                x("INSERT INTO SV_USPRO VALUES (?, 'ZNmRiret', ?, ?, 'S', 'N', 'N', 'N', 'S', "
                  "'S')",
                  {user, company, perm});
            };
            for (int c : {1, 3, 12, 123})
                grant("DEMO", c, "C", c == 3 ? "N" : "S");
            grant("DEMO", 5, "D", "N");
            for (int c : {1, 3, 5})
                grant("ADMIN", c, "A", "N");
            grant("SINPERM", 1, "C", "N");
            grant("BLOQ", 1, "C", "S");
            grant("INACT", 1, "C", "S");
        }
        session = std::make_unique<AppServerSession>(config);
    }

    // ProgramLogin with the 8-item request; gives the result code, fills result and error.
    int login(const QString& user, const QString& credential, int company,
              const QString& program = "ZNmRiret", const QString& type = "C")
    {
        // The items are positional: session text, user, credential, type, company, program,
        // address and protocol.
        VariantArray request{Variant(QString()),
                             Variant(user),
                             Variant(credential),
                             Variant(type),
                             Variant::fromInteger(company),
                             Variant(program),
                             Variant("127.0.0.1"),
                             Variant("DCOM")};
        // A refused login is not thrown: it returns 1, and its text comes back in the third
        // argument.
        Variant r = call("ProgramLogin", {Variant(request), Variant(), Variant()});
        result = outArgs[1];
        error = VarToStr(outArgs[2]);
        return r.toInteger();
    }

    // A remote call; raises the server's error as an Exception.
    Variant call(const QString& method, VariantArray args)
    {
        Variant response = session->dispatch(
            Variant(VariantArray{Variant("Call"), Variant(method), Variant(std::move(args))}));
        if (!response[0].toBool())
            throw Exception(VarToStr(response[1]));
        // A good answer is [true, [result, args]], so response[1][1] holds the arguments as the
        // server left them.
        outArgs = response[1][1].items();
        return response[1][0];
    }

    Answer open(const QString& provider, const QString& text, const VariantArray& params = {})
    {
        Answer a;
        Variant response = session->dispatch(Variant(
            VariantArray{Variant("Open"), Variant(provider), Variant(text), Variant(params)}));
        a.ok = response[0].toBool();
        if (!a.ok) {
            a.message = VarToStr(response[1]);
            return a;
        }
        ResultSetReader r(response[1].rawBinary());
        a.columns = r.columns();
        // nextCell takes no position, so the cells must be read row by row and column by column;
        // skipping one would shift the rest.
        for (int i = 0; i < r.rowCount(); ++i) {
            VariantArray row;
            for (int c = 0; c < a.columns.size(); ++c)
                row.push_back(r.nextCell());
            a.rows << row;
        }
        return a;
    }

    // Builds the name, type and value triple that open takes for a parameter; type is a TFieldType
    // number.
    static Variant param(const QString& name, int type, const Variant& v)
    {
        return Variant(VariantArray{Variant(name), Variant::fromInteger(type), v});
    }

    // Declared before session, so it is destroyed after it and the directory is removed last.
    QTemporaryDir dir;
    AppServerConfig config;
    QString password;
    std::unique_ptr<AppServerSession> session;
    Variant result;
    QString error;
    // Arguments returned by the last successful call; one that throws leaves the earlier ones
    // here.
    VariantArray outArgs;
};
