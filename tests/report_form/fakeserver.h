// An application server for the report form's tests: answers the login with the result a test
// sets, records every remote call, and serves the company provider from a small table.
#pragma once

#include "platform/remote/endpoint.h"
#include "platform/remote/resultset.h"
#include "platform/remote/wire.h"
#include "report_form/identidadservidor.h"

#include <QStringList>

// One state is shared by every FakeServer, since the servers are made by a factory and a test has
// no hold on them: tests write the answers and read the records here. Assigning a new
// FakeServerState clears whatever the last test left.
struct FakeServerState
{
    int loginCode = 0;
    QString loginError;
    VariantArray login;
    QStringList calls; // "Method" for each call, in order
    VariantArray lastLoginRequest;
    QStringList notes;
    bool notesFail = false; // the notes methods answer with a server error

    static FakeServerState& get()
    {
        static FakeServerState s;
        return s;
    }
    // A full login result: engine, names, access, companies 1, 5, 9 and the permissions.
    static VariantArray defaultLogin(const QString& permisos)
    {
        // Tests change single answers by position: 0 is the engine, 3 and 4 the blocking message
        // and its flag, 6 whether the user has companies, 11 the permissions, 14 the thread count,
        // 15 the trace. Company numbers and names are parallel comma lists; the name with a blank
        // is quoted.
        return VariantArray{Variant("MSSQL"),
                            Variant("NOMINA"),
                            Variant("SRVDB"),
                            Variant(""),
                            Variant(false),
                            Variant(false),
                            Variant(true),
                            Variant("1,5,9"),
                            Variant("Uno,\"Cinco S.A.\",Nueve"),
                            Variant("2.0.1"),
                            Variant("01/02/2024"),
                            Variant(permisos),
                            Variant::fromInteger(0),
                            Variant("dd/mm/yyyy"),
                            Variant::fromSmallInt(4),
                            Variant(false)};
    }
};

class FakeServer final : public ServerEndpoint
{
public:
    // A request is either "Open", with the provider at 1 and the parameters at 3, each with its
    // name at 0 and its value at 2, or a call, with the method at 1 and the arguments at 2. The
    // answer starts with a success flag in both cases.
    QByteArray handle(const QByteArray& bytes) override
    {
        FakeServerState& s = FakeServerState::get();
        const Variant req = DeserializeVariant(bytes);
        if (req[0].toString() == QLatin1String("Open")) {
            s.calls << QStringLiteral("Open:") + req[1].toString();
            // Without the parameter the row comes back for company 0, as EMP0; with 5 it is EMP5,
            // the text the form's company panel is tested for.
            int empresa = 0;
            for (const Variant& p : req[3].items())
                if (p[0].toString() == QLatin1String("PSM_COD_EMPR"))
                    empresa = p[2].toInteger();
            ResultSetWriter w({{"COD_EMPR", VarType::SmallInt, 0},
                               {"INI_EMPR", VarType::UString, 10},
                               {"NOM_EMPR", VarType::UString, 80},
                               {"BMP_REPO", VarType::Binary, 0},
                               {"NIT_EMPR", VarType::Double, 0},
                               {"PAI_EMPR", VarType::SmallInt, 0}});
            w.addRow({Variant::fromSmallInt(std::int16_t(empresa)),
                      Variant(QStringLiteral("EMP%1").arg(empresa)), Variant("Empresa"),
                      Variant::Null(), Variant(900.0), Variant::fromSmallInt(1)});
            return SerializeVariant(VariantArray{Variant(true), Variant::fromBinary(w.finish())});
        }
        const QString method = req[1].toString();
        VariantArray args = req[2].items();
        s.calls << method;
        // A method not named below, such as AsignaEmpresa, succeeds with 0 and its arguments
        // unchanged.
        Variant result = Variant::fromInteger(0);
        if (method == QLatin1String("ProgramLogin")) {
            s.lastLoginRequest = args[0].items();
            // Results travel back in the argument list: the login fills arguments 1 and 2 and
            // leaves its code as the return value.
            args[1] = Variant(s.login);
            args[2] = Variant(s.loginError);
            result = Variant::fromInteger(s.loginCode);
        } else if (method.contains(QLatin1String("Nota"))) {
            // A false flag with a text is how an error is answered; the form has to show that
            // text.
            if (s.notesFail)
                return SerializeVariant(
                    VariantArray{Variant(false), Variant("Notas no disponibles")});
            if (method == QLatin1String("LeerNotas")) {
                VariantArray n;
                for (const QString& t : s.notes)
                    n.push_back(Variant(VariantArray{Variant("ADMIN"), Variant(), Variant(t)}));
                args[1] = Variant(n);
            } else if (method == QLatin1String("ExistenNotas")) {
                result = Variant(!s.notes.isEmpty());
            } else if (method == QLatin1String("AgregarNota")) {
                s.notes << args[2].toString();
            }
        }
        return SerializeVariant(
            VariantArray{Variant(true), Variant(VariantArray{result, Variant(args)})});
    }

    // The identity the tests give the form: the form serves whichever module's server it is
    // given.
    static IdentidadServidor identidad()
    {
        return {QStringLiteral("{7E57F0E1-0000-4000-8000-00000000D0C0}"),
                QStringLiteral("Prueba.PruebaDmr"),
                QStringLiteral("{7E57F0E1-0000-4000-8000-0000000000E7}"),
                QStringLiteral("PruebaBD.Prueba"), QStringLiteral("0123456789abcdef")};
    }

    static void registerAll()
    {
        // The factory is registered under both identifiers that identidad() hands to the form. It
        // makes a new server each time it is called, which loses nothing because the state lives
        // outside the server.
        for (const QString& key : {identidad().guid, identidad().guidNet})
            InProcessServers::registerFactory(key, [] { return std::make_unique<FakeServer>(); });
    }
};
