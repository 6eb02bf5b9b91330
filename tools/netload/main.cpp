// zentar-netload: many clients of zentar-appserver at once, as the module talks to it. Each
// client connects, logs in, chooses a company, opens the month's selection of the listing with
// the lookups its derived fields read (employees, cost centres, leaving reasons), and logs out,
// round after round. Prints the count of each step, the errors by message, and the latency of
// the login and of the selection (p50, p99, max) in milliseconds.
//   zentar-netload --servidor HOST:PUERTO [--clientes 200] [--rondas 3] [--usuario DEMO]
//                  [--empresa 1] [--mes 2025-05] [--segundos 0] [--seguir]
// The password comes from ZENTAR_NETLOAD_CLAVE (never the command line). --segundos N keeps
// each client going until N seconds have passed; --seguir goes on after an error (the next
// action reconnects), as a user would.
#include "platform/core/exceptions.h"
#include "platform/data/field.h"
#include "platform/remote/networktransport.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/resultset.h"
#include "platform/remote/sdcomconnection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

const char* const kSelection =
    "SELECT PA.COD_EMPR, CO.COD_EMPL, CO.NRO_CONT, CO.COD_CCOS, CO.FEC_INGR, CO.FEC_DEJA, "
    "CO.COD_MDEJ, CO.TIP_CONT, CO.IND_ACTI, CO.ACT_USUA, CO.ACT_HORA, CO.ACT_ESTA, PA.SAL_MINL, "
    "CO.SUE_BASI, CO.COD_TNOM, CO.COD_GPRO, CO.RMT_NIVE, CO.COD_NIV1, CO.COD_NIV2, CO.COD_NIV3, "
    "CO.COD_NIV4, CO.COD_NIV5, CO.COD_NIV6, CO.COD_NIV7, CO.FEC_CONT FROM NM_PARAM PA, NM_CONTR "
    "CO WHERE CO.COD_EMPR = PA.COD_EMPR AND ((CO.FEC_INGR >= :fecdesde AND CO.FEC_INGR <= "
    ":fechasta) OR ((CO.FEC_DEJA >= :fecdesde AND CO.FEC_DEJA <= :fechasta) AND CO.IND_ACTI = "
    "'I')) AND PA.COD_EMPR = :codempre";
const char* const kEmployees = "SELECT COD_EMPL, NOM_EMPL, APE_EMPL, PAI_RESI, DTO_RESI, "
                               "MPI_RESI FROM BI_EMPLE WHERE COD_EMPR = :codempre";
const char* const kCentres = "SELECT COD_CCOS, NOM_CCOS FROM GN_CCOST WHERE COD_EMPR = :codempre";
const char* const kReasons = "SELECT COD_MDEJ, NOM_MDEJ FROM NM_MDEJA WHERE COD_EMPR = :codempre";

Variant param(const char* name, TFieldType type, const Variant& value)
{
    return Variant(VariantArray{Variant(name), Variant::fromInteger(int(type)), value});
}

struct Figures
{
    QMutex lock;
    std::vector<double> logins, selections;
    int rows = 0;
    int rounds = 0;
    QMap<QString, int> errors;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Carga de clientes de zentar-appserver"));
    parser.addHelpOption();
    const QCommandLineOption servidor("servidor", "Servidor (equipo:puerto).", "equipo");
    const QCommandLineOption clientes("clientes", "Clientes a la vez.", "n", "200");
    const QCommandLineOption rondas("rondas", "Rondas por cliente.", "n", "3");
    const QCommandLineOption usuario("usuario", "Usuario.", "codigo", "DEMO");
    const QCommandLineOption empresa("empresa", "Empresa.", "codigo", "1");
    const QCommandLineOption mes("mes", "Mes de la selección (AAAA-MM).", "mes", "2025-05");
    const QCommandLineOption segundos("segundos", "Seguir hasta este tiempo.", "s", "0");
    const QCommandLineOption seguir("seguir", "Seguir después de un error.");
    parser.addOptions({servidor, clientes, rondas, usuario, empresa, mes, segundos, seguir});
    parser.process(app);

    const QString server = parser.value(servidor);
    const int clients = std::max(1, parser.value(clientes).toInt());
    const int roundCount = std::max(1, parser.value(rondas).toInt());
    const QByteArray user = parser.value(usuario).toUtf8();
    const QByteArray password = qgetenv("ZENTAR_NETLOAD_CLAVE");
    const int company = parser.value(empresa).toInt();
    const QDate first = QDate::fromString(parser.value(mes) + "-01", "yyyy-MM-dd");
    const int seconds = parser.value(segundos).toInt();
    const bool keepGoing = parser.isSet(seguir);
    if (server.isEmpty() || !first.isValid()) {
        std::fprintf(stderr, "zentar-netload: falta --servidor o el mes no es válido\n");
        return 2;
    }
    NetworkTransport::install();

    const Variant companyArg(VariantArray{Variant(VariantArray{Variant::fromInteger(company)})});
    const Variant byCompany(VariantArray{
        param("codempre", TFieldType::ftSmallint, Variant::fromSmallInt(std::int16_t(company)))});
    const Variant month(VariantArray{
        param("fecdesde", TFieldType::ftDateTime,
              Variant::fromDate(EncodeDate(first.year(), first.month(), 1))),
        param("fechasta", TFieldType::ftDateTime,
              Variant::fromDate(EncodeDate(first.year(), first.month(), first.daysInMonth()))),
        param("codempre", TFieldType::ftSmallint, Variant::fromSmallInt(std::int16_t(company)))});

    Figures figures;
    QElapsedTimer wall;
    wall.start();
    auto client = [&](int) {
        SDCOMConnection c;
        c.setComputerName(server);
        c.setServerGUID(QStringLiteral("{A53132B4-DD72-4A5A-AA44-05EBEB0E08E5}"));
        for (int round = 0;; ++round) {
            if (seconds > 0 ? wall.elapsed() >= seconds * 1000LL : round >= roundCount)
                break;
            try {
                QElapsedTimer t;
                t.start();
                VariantArray request(LoginRequest::kItems, Variant(QString()));
                request[LoginRequest::Usuario] = Variant(QString::fromUtf8(user));
                request[LoginRequest::Credencial] = Variant(QString::fromUtf8(password));
                request[LoginRequest::TipoUsuario] = Variant("C");
                request[LoginRequest::Empresa] = Variant::fromInteger(company);
                request[LoginRequest::Programa] = Variant("ZNmRiret");
                request[LoginRequest::IpLocal] = Variant("127.0.0.1");
                request[LoginRequest::Protocolo] = Variant("DCOM");
                VariantArray args{Variant(request), Variant(), Variant()};
                if (c.AppServerCall(QStringLiteral("ProgramLogin"), args).toInteger() ==
                    LoginCall::kRefused)
                    throw Exception(QStringLiteral("inicio rechazado: ") + VarToStr(args[2]));
                const double loginMs = double(t.nsecsElapsed()) / 1e6;
                c.AppServerCall(QStringLiteral("AsignaEmpresa"), companyArg.items());
                t.restart();
                const int rows =
                    ResultSetReader(c.OpenProvider("DtsPNmRiret", kSelection, month)).rowCount();
                for (const char* lookup : {kEmployees, kCentres, kReasons})
                    c.OpenProvider(lookup == kEmployees ? "DtsPBiEmple"
                                   : lookup == kCentres ? "DtsPGnCcost"
                                                        : "DtsPNmMdeja",
                                   lookup, byCompany);
                const double selectionMs = double(t.nsecsElapsed()) / 1e6;
                c.AppServerCall(QStringLiteral("ActualizarSalidas"),
                                VariantArray{Variant("ZNmRiret")});
                QMutexLocker locker(&figures.lock);
                figures.logins.push_back(loginMs);
                figures.selections.push_back(selectionMs);
                figures.rows = rows;
                ++figures.rounds;
            } catch (const Exception& e) {
                QMutexLocker locker(&figures.lock);
                QString m = e.Message();
                m.replace(QRegularExpression("[0-9.]+:[0-9]+"), "*");
                ++figures.errors[m.left(120)];
                if (!keepGoing)
                    break;
                locker.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(200)); // as a user would
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(clients));
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(client, i);
    for (std::thread& t : threads)
        t.join();

    int errorCount = 0;
    for (int n : std::as_const(figures.errors))
        errorCount += n;
    std::printf("clientes %d  rondas completas %d  errores %d  filas de la selección %d  "
                "tiempo %.1f s\n",
                clients, figures.rounds, errorCount, figures.rows, double(wall.elapsed()) / 1000);
    std::printf("inicio de sesión ms: p50 %.1f  p99 %.1f  máx %.1f\n",
                percentile(figures.logins, 0.5), percentile(figures.logins, 0.99),
                percentile(figures.logins, 1.0));
    std::printf("selección del mes ms: p50 %.1f  p99 %.1f  máx %.1f\n",
                percentile(figures.selections, 0.5), percentile(figures.selections, 0.99),
                percentile(figures.selections, 1.0));
    for (auto it = figures.errors.cbegin(); it != figures.errors.cend(); ++it)
        std::printf("  error x%d: %s\n", it.value(), qUtf8Printable(it.key()));
    return errorCount == 0 ? 0 : 1;
}
