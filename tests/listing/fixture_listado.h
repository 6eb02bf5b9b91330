// The listing's fixture: a server database built from the real schema in a temporary folder,
// with two companies (1 in country 1, 5 in country 6), their lookups and contracts on the
// borders of the ranges the tests use, one user granted both, and an in-process application
// server over it that counts the requests it receives.
#pragma once

#include "appserver/appserversession.h"
#include "appserver/passwordhash.h"
#include "appserver/serverdatabase.h"
#include "appserver/serveridentity.h"
#include "appserver/sqlvalues.h"
#include "platform/core/dateformat.h"
#include "platform/core/tdatetime.h"
#include "platform/remote/endpoint.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/sdcomconnection.h"
#include "report_form/sesionmodulo.h"

#include <QTemporaryDir>
#include <QVariantList>

#include <atomic>
#include <memory>

namespace fixture {

// One counter for the whole process, since a static inside an inline function is shared by every
// source that includes this header. Nothing here resets it, so a test should compare the value
// before and after instead of expecting an absolute number.
inline std::atomic<int>& Solicitudes()
{
    static std::atomic<int> n{0};
    return n;
}

// Stands between the connection and a real server session: it counts each request and passes it on
// unchanged, so tests can check how many round trips an action costs.
class Contador final : public ServerEndpoint
{
public:
    explicit Contador(const AppServerConfig& c) : s_(std::make_unique<AppServerSession>(c)) {}
    QByteArray handle(const QByteArray& r) override
    {
        // Counted before the request is handled, so one that ends in an error is included.
        ++Solicitudes();
        return s_->handle(r);
    }

private:
    std::unique_ptr<AppServerSession> s_;
};

inline const QString kUsuario = QStringLiteral("PRUEBA");
inline const QString kClave = QStringLiteral("clave-de-prueba");

// A date as the form's text boxes show it.
inline QString D(int y, int m, int d)
{
    return DateToStr(EncodeDate(y, m, d));
}

// Gives the date as the text the database stores, ready to bind; D is for comparing with what the
// form shows.
inline QVariant fecha(int y, int m, int d)
{
    return SqlDateText(EncodeDate(y, m, d));
}

// Builds the database and registers the server in its constructor, so it has to outlive the
// connections that use it. The folder is declared before the handle, and members are destroyed in
// reverse, so the database is closed before its folder is deleted.
struct Base
{
    QTemporaryDir dir;
    QString archivo;
    std::unique_ptr<ServerDatabase> db;

    // extraPais6: contracts of company 5 started in March 2030 (for counts past 32,767).
    explicit Base(int extraPais6 = 0)
    {
        archivo = dir.filePath(QStringLiteral("fixture.db"));
        db = std::make_unique<ServerDatabase>(archivo, ServerDatabase::Creation::Allowed);
        ServerDatabase& b = *db;
        // All the rows go in one transaction, which keeps a large extraPais6 quick, and it is
        // committed before the server is registered so that its sessions see everything.
        b.transaction();
        b.exec("INSERT INTO GN_PROGR (COD_PROG, NOM_PROG, COD_MODU) VALUES ('ZNmRiret', "
               "'Listado de Ingresos y Retiros', 'NM')");
        b.exec("INSERT INTO SV_USUAR (COD_USUA, NOM_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, "
               "CAN_FALL) VALUES (?, 'Usuario de prueba', ?, 'S', 'N', 0)",
               {kUsuario, PasswordHash::make(kClave, PasswordHash::kMinIterations)});
        for (int e : {1, 5})
            b.exec("INSERT INTO SV_USEMP (COD_USUA, COD_EMPR, TIP_USUA) VALUES (?, ?, 'A')",
                   {kUsuario, e});
        b.exec("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR, INI_EMPR, PAI_EMPR) VALUES "
               "(1, 'EMPRESA UNO', 800100, 'UNO', 1), (5, 'EMPRESA CINCO', 800500, 'CINCO', 6)");
        b.exec("INSERT INTO NM_PARAM (COD_EMPR, SAL_MINL) VALUES (1, 1300000), (5, 1300000)");
        // Centre 10 exists under companies 0, 1 and 5 with different names, so a lookup that
        // ignores the company would show the wrong one. Centre 99, used by contract C8, has no
        // row.
        b.exec("INSERT INTO GN_CCOST (COD_EMPR, COD_CCOS, NOM_CCOS) VALUES (1, 10, "
               "'ADMINISTRACION'), (1, 20, 'VENTAS'), (0, 10, 'CENTRO GENERAL'), "
               "(5, 10, 'PLANTA')");
        b.exec("INSERT INTO NM_MDEJA (COD_EMPR, COD_MDEJ, NOM_MDEJ) VALUES (1, 'R01', "
               "'RENUNCIA VOLUNTARIA'), (5, 'R01', 'RENUNCIA')");
        // Municipality 3 of department 8, where employee 103 lives, has no row here, so only the
        // department can be named for that employee.
        b.exec("INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO) VALUES "
               "(1, 5, 0, 0, 'ANTIOQUIA'), (1, 5, 1, 0, 'MEDELLIN'), (1, 8, 0, 0, 'ATLANTICO')");
        // Employees of company 1; 999 has no employee record, 107 an empty residence.
        const struct
        {
            int empl;
            const char* nom;
            const char* ape;
            QVariant pai, dto, mpi;
        } empleados[] = {
            {101, "ANA", "PEREZ GOMEZ", 1, 5, 1},
            {102, "LUIS", "DIAZ", 1, 5, 1},
            {103, "EVA", "ROJAS", 1, 8, 3},
            {104, "JUAN", "MORA", 1, 5, 1},
            {105, "SOFIA", "LARA", 1, 5, 1},
            {106, "PEDRO", "SOTO", 1, 5, 1},
            {107, "MARIA", "RUIZ", QVariant(), QVariant(), QVariant()},
        };
        for (const auto& e : empleados)
            b.exec("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, PAI_RESI, "
                   "DTO_RESI, MPI_RESI, LOC_RESI) VALUES (1, ?, ?, ?, ?, ?, ?, NULL)",
                   {e.empl, e.nom, e.ape, e.pai, e.dto, e.mpi});
        for (int e = 201; e <= 207; ++e)
            b.exec("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL) VALUES "
                   "(5, ?, 'NOMBRE', 'APELLIDO')",
                   {e});
        // The optional arguments default to centre 10 and no leaving reason. An empty value for
        // the leaving date is bound as null, meaning that the contract has no end. The binding
        // order follows the columns, not the order of the arguments.
        auto contrato = [&](int empr, int empl, const char* nro, QVariant ingr, QVariant deja,
                            const char* acti, QVariant ccos = 10, QVariant mdej = QVariant()) {
            b.exec("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CCOS, FEC_INGR, "
                   "FEC_DEJA, COD_MDEJ, TIP_CONT, IND_ACTI, SUE_BASI) VALUES "
                   "(?, ?, ?, ?, ?, ?, ?, 'I', ?, 1500000)",
                   {empr, empl, nro, ccos, ingr, deja, mdej, acti});
        };
        // Company 1 around March 2024.
        contrato(1, 101, "C1", fecha(2024, 3, 1), {}, "A");
        // The last day of March, so it belongs in the month only if the upper limit is inclusive;
        // C5, starting on 1 April, is its counterpart just outside.
        contrato(1, 102, "C2", fecha(2024, 3, 31), {}, "A", 20);
        // Starts the day before March and ends on its last day, so for March it counts as a
        // departure but not as an entry.
        contrato(1, 103, "C3", fecha(2024, 2, 29), fecha(2024, 3, 31), "I", 10, "R01");
        // Has a leaving date in March while still marked active, so the date and the flag
        // disagree.
        contrato(1, 104, "C4", fecha(2023, 1, 10), fecha(2024, 3, 15), "A");
        contrato(1, 105, "C5", fecha(2024, 4, 1), {}, "A");
        contrato(1, 106, "C6", fecha(2023, 5, 1), fecha(2024, 2, 29), "I");
        contrato(1, 999, "C7", fecha(2024, 3, 10), fecha(2024, 3, 20), "I", 10, "R01");
        contrato(1, 107, "C8", fecha(2024, 3, 5), {}, "A", 99);
        // Company 5 (country 6) around December 2024.
        contrato(5, 201, "D1", fecha(2024, 12, 1), {}, "A");
        contrato(5, 202, "D2", fecha(2025, 1, 31), {}, "A");
        contrato(5, 203, "D3", fecha(2025, 2, 1), {}, "A");
        contrato(5, 204, "D4", fecha(2020, 1, 1), {}, "A");
        // D5 and D6 have the same dates and differ only in the active flag, which isolates the
        // effect of that flag.
        contrato(5, 205, "D5", fecha(2020, 1, 1), fecha(2024, 11, 30), "I");
        contrato(5, 206, "D6", fecha(2020, 1, 1), fecha(2024, 11, 30), "A");
        contrato(5, 207, "D7", fecha(2020, 6, 1), fecha(2024, 12, 15), "I", 10, "R01");
        // The day runs from 1 to 28 and starts again: i = 27 gives 28 March and i = 28 gives 1
        // March. These employees have no record in BI_EMPLE.
        for (int i = 0; i < extraPais6; ++i)
            contrato(5, 300000 + i, "E", fecha(2030, 3, 1 + i % 28), {}, "A");
        b.commit();

        AppServerConfig c;
        c.databaseFile = archivo;
        // Registered under both the identifier and the name, so a connection can find the server
        // by either. The configuration is captured by copy, because the factory runs after this
        // constructor has returned.
        for (const char16_t* k : {ServidorNmRiret::kGUID, ServidorNmRiret::kName})
            InProcessServers::registerFactory(QString::fromUtf16(k), [c] {
                return std::unique_ptr<ServerEndpoint>(std::make_unique<Contador>(c));
            });
    }
    // Runs before the members are destroyed, so no new session can be created over a database that
    // is going away.
    ~Base()
    {
        for (const char16_t* k : {ServidorNmRiret::kGUID, ServidorNmRiret::kName})
            InProcessServers::unregisterFactory(QString::fromUtf16(k));
    }

    // Without extra contracts the result is 15, eight of company 1 and seven of company 5.
    int contratos() { return db->scalar("SELECT COUNT(*) FROM NM_CONTR").toInt(); }
};

// A connection logged in on the fixture's server for the program, with the company chosen (as
// the fixture's user unless another is named).
inline void Conectar(SDCOMConnection& c, SesionModulo& sesion, std::int16_t empresa,
                     const QString& usuario = kUsuario, const QString& clave = kClave)
{
    c.setServerGUID(QString::fromUtf16(ServidorNmRiret::kGUID));
    c.setServerName(QString::fromUtf16(ServidorNmRiret::kName));
    c.Open();
    // The server reads these values by position, so their order is part of the call.
    VariantArray req{Variant(QString()),
                     Variant(usuario),
                     Variant(clave),
                     Variant(QStringLiteral("A")),
                     Variant::fromInteger(empresa),
                     Variant(QStringLiteral("ZNmRiret")),
                     Variant(QStringLiteral("127.0.0.1")),
                     Variant(QStringLiteral("DCOM"))};
    // The request goes in the first slot, and the other two are left empty for what the call
    // returns. The array has to be a variable because the engine name is read from it afterwards.
    VariantArray args{Variant(req), Variant(), Variant()};
    c.AppServerCall(QStringLiteral("ProgramLogin"), args);
    c.AppServerCall(QStringLiteral("AsignaEmpresa"),
                    VariantArray{Variant(VariantArray{Variant::fromInteger(empresa)})});
    // The session is filled in only after both calls have returned, so an error in either leaves
    // it as it was.
    sesion.gSmEmpresaActual = empresa;
    sesion.gStMotor = VarToStr(args[LoginCall::Result][LoginResult::Motor]);
}

} // namespace fixture
