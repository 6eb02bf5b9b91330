// zentar-netload: many clients of zentar-appserver at once, as the module talks to it. Each
// client is the listing's own data module (TDtmNmRiret) on a connection of its own: it connects,
// logs in, chooses the company and reads its record, opens the month's selection through the
// data module (the listing's statement for the company's country and report type, the lookups
// its derived fields read, every derived field of every row computed), and logs out, round after
// round; every round starts with the lookups closed, as a program just opened. Prints the count
// of each step, the errors by message, and the latency of the login (connection, login, company)
// and of the selection (p50, p99, max) in milliseconds, and the slowest action that failed.
//   zentar-netload --servidor HOST:PUERTO [--clientes 200] [--rondas 3] [--usuario DEMO]
//                  [--empresa 1] [--mes 2025-05] [--tipo 0|1] [--segundos 0] [--seguir]
//                  [--ip-local 127.0.0.1]
// The password comes from ZENTAR_NETLOAD_CLAVE (never the command line). A "%" in the user is
// replaced by the client's number (001, 002 ...), so that each client logs in as a user of its
// own; --ip-local is the address the login request states (the server sees the real one). In
// rounds, all clients start each round together. --segundos N keeps each client going until N
// seconds have passed (no common start); --seguir goes on after an error (the next action
// reconnects), as a user would. Exit code 0 when nothing failed, 1 otherwise, 2 for wrong options.
#include "listing/DNmRiret.h"
#include "platform/core/exceptions.h"
#include "platform/data/field.h"
#include "platform/remote/networktransport.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/sclientdataset.h"
#include "platform/remote/sdcomconnection.h"
#include "report_form/sesionmodulo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDate>
#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

const char* const kGuid = "{A53132B4-DD72-4A5A-AA44-05EBEB0E08E5}";

struct Figures
{
    QMutex lock;
    std::vector<double> connects, logins, selections, logouts;
    int rows = 0;
    int rounds = 0;
    int recovered = 0;       // clients that completed a round after an error of theirs
    double slowestError = 0; // ms of the slowest action that ended in an error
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

double msOf(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

struct Options
{
    QString server;
    QString user;
    QString ipLocal;
    QByteArray password;
    int company = 1;
    int type = 0;
    QString from, to; // dd/mm/yyyy
};

// One client: a module session, its data module and its connection.
class Client
{
public:
    Client(const Options& o, int number) : o_(o), dm_(sesion_)
    {
        user_ = QString(o.user).replace('%', QStringLiteral("%1").arg(number, 3, 10, QChar('0')));
        sesion_.gSmEmpresaActual = std::int16_t(o.company);
        sesion_.gStPrograma = QStringLiteral("ZNmRiret");
        con_.setComputerName(o.server);
        con_.setServerGUID(QString::fromLatin1(kGuid));
        dm_.SetConexion(&con_);
    }

    // Connection, login, company and its record: the program's start; *connectMs the time of
    // the connection (TLS handshake included).
    void login(double* connectMs)
    {
        for (SClientDataSet* ds :
             {dm_.QryNmRiret.get(), dm_.QryBiEmple.get(), dm_.QryGnCcost.get(),
              dm_.QryNmMdeja.get(), dm_.QryGnMpio.get(), dm_.QryGnDpto.get(), dm_.QryGnEmpre.get()})
            ds->Close();
        QElapsedTimer t;
        t.start();
        if (!con_.Connected())
            con_.Open();
        *connectMs = msOf(t);
        VariantArray request(LoginRequest::kItems, Variant(QString()));
        request[LoginRequest::Usuario] = Variant(user_);
        request[LoginRequest::Credencial] = Variant(QString::fromUtf8(o_.password));
        request[LoginRequest::TipoUsuario] = Variant("C");
        request[LoginRequest::Empresa] = Variant::fromInteger(o_.company);
        request[LoginRequest::Programa] = Variant("ZNmRiret");
        request[LoginRequest::IpLocal] = Variant(o_.ipLocal);
        request[LoginRequest::Protocolo] = Variant("DCOM");
        VariantArray args{Variant(request), Variant(), Variant()};
        if (con_.AppServerCall(QStringLiteral("ProgramLogin"), args).toInteger() ==
            LoginCall::kRefused)
            throw Exception(QStringLiteral("inicio rechazado: ") +
                            VarToStr(args[LoginCall::Error]));
        con_.AppServerCall(QStringLiteral("AsignaEmpresa"),
                           VariantArray{Variant(VariantArray{Variant::fromInteger(o_.company)})});
        dm_.QryGnEmpre->Params().Items(0)->SetAsSmallInt(std::int16_t(o_.company));
        dm_.QryGnEmpre->Open();
    }

    // The month's selection with every derived field of every row; its row count.
    int select()
    {
        QString from = o_.from, to = o_.to;
        dm_.DBQbe1SetupParametros(from, to, o_.type, std::int16_t(o_.company));
        TDataSet& q = *dm_.QryNmRiret;
        for (int r = 0; r < q.RecordCount(); ++r)
            (void)q.IsNullAt(r, q.FieldCount() - 1);
        return q.RecordCount();
    }

    // The program's close: the exit notice and the end of the connection.
    void logout()
    {
        con_.AppServerCall(QStringLiteral("ActualizarSalidas"),
                           VariantArray{Variant(sesion_.gStPrograma)});
        con_.Close();
    }

private:
    const Options& o_;
    QString user_;
    SesionModulo sesion_;
    SDCOMConnection con_;
    TDtmNmRiret dm_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Carga de clientes de zentar-appserver"));
    parser.addHelpOption();
    const QCommandLineOption servidor("servidor", "Servidor (equipo:puerto).", "equipo");
    const QCommandLineOption clientes("clientes", "Clientes a la vez.", "n", "200");
    const QCommandLineOption rondas("rondas", "Rondas por cliente.", "n", "3");
    const QCommandLineOption usuario("usuario", "Usuario.", "codigo", "DEMO");
    const QCommandLineOption empresa("empresa", "Empresa.", "codigo", "1");
    const QCommandLineOption mes("mes", "Mes de la selección (AAAA-MM).", "mes", "2025-05");
    const QCommandLineOption tipo("tipo", "Tipo de reporte (0 estándar, 1 división).", "n", "0");
    const QCommandLineOption segundos("segundos", "Seguir hasta este tiempo.", "s", "0");
    const QCommandLineOption seguir("seguir", "Seguir después de un error.");
    const QCommandLineOption ipLocal("ip-local", "Dirección que declara el inicio de sesión.", "ip",
                                     "127.0.0.1");
    parser.addOptions(
        {servidor, clientes, rondas, usuario, empresa, mes, tipo, segundos, seguir, ipLocal});
    parser.process(app);

    Options o;
    o.server = parser.value(servidor);
    o.user = parser.value(usuario);
    o.ipLocal = parser.value(ipLocal);
    o.password = qgetenv("ZENTAR_NETLOAD_CLAVE");
    o.company = parser.value(empresa).toInt();
    o.type = parser.value(tipo).toInt() == 1 ? 1 : 0;
    const int clients = std::max(1, parser.value(clientes).toInt());
    const int roundCount = std::max(1, parser.value(rondas).toInt());
    const QDate first = QDate::fromString(parser.value(mes) + "-01", "yyyy-MM-dd");
    const int seconds = parser.value(segundos).toInt();
    const bool keepGoing = parser.isSet(seguir);
    if (o.server.isEmpty() || !first.isValid()) {
        std::fprintf(stderr, "zentar-netload: falta --servidor o el mes no es válido\n");
        return 2;
    }
    o.from = first.toString(QStringLiteral("dd/MM/yyyy"));
    o.to = first.addDays(first.daysInMonth() - 1).toString(QStringLiteral("dd/MM/yyyy"));
    NetworkTransport::install();

    // The data modules are made here, one after the other (they load their report templates);
    // each is used by its client's thread only.
    std::vector<std::unique_ptr<Client>> pool;
    pool.reserve(size_t(clients));
    for (int i = 0; i < clients; ++i)
        pool.push_back(std::make_unique<Client>(o, i + 1));

    Figures figures;
    std::barrier start(clients);
    QElapsedTimer wall;
    wall.start();
    auto run = [&](Client& c) {
        bool failed = false;
        for (int round = 0;; ++round) {
            if (seconds > 0 ? wall.elapsed() >= seconds * 1000LL : round >= roundCount)
                break;
            if (seconds == 0)
                start.arrive_and_wait();
            QElapsedTimer t;
            t.start();
            try {
                double connectMs = 0;
                c.login(&connectMs);
                const double loginMs = msOf(t);
                t.restart();
                const int rows = c.select();
                const double selectionMs = msOf(t);
                t.restart();
                c.logout();
                const double logoutMs = msOf(t);
                QMutexLocker locker(&figures.lock);
                figures.connects.push_back(connectMs);
                figures.logins.push_back(loginMs);
                figures.selections.push_back(selectionMs);
                figures.logouts.push_back(logoutMs);
                figures.rows = rows;
                ++figures.rounds;
                if (failed)
                    ++figures.recovered;
                failed = false;
            } catch (const Exception& e) {
                const double ms = msOf(t);
                QMutexLocker locker(&figures.lock);
                figures.slowestError = std::max(figures.slowestError, ms);
                QString m = e.Message();
                m.replace(QRegularExpression("[0-9.]+:[0-9]+|\\[[0-9a-f:]+\\]:[0-9]+"), "*");
                ++figures.errors[m.left(160)];
                failed = true;
                if (!keepGoing) {
                    if (seconds == 0)
                        start.arrive_and_drop();
                    break;
                }
                locker.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(200)); // as a user would
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(clients));
    for (auto& c : pool)
        threads.emplace_back(run, std::ref(*c));
    for (std::thread& t : threads)
        t.join();

    int errorCount = 0;
    for (int n : std::as_const(figures.errors))
        errorCount += n;
    std::printf("clientes %d  rondas completas %d  errores %d  recuperados %d  filas de la "
                "selección %d  tiempo %.1f s\n",
                clients, figures.rounds, errorCount, figures.recovered, figures.rows,
                double(wall.elapsed()) / 1000);
    auto line = [](const char* what, const std::vector<double>& v) {
        std::printf("%s ms: p50 %.1f  p99 %.1f  máx %.1f  mín %.1f\n", what, percentile(v, 0.5),
                    percentile(v, 0.99), percentile(v, 1.0), percentile(v, 0.0));
    };
    line("inicio de sesión", figures.logins);
    line("  (de ello la conexión TLS)", figures.connects);
    line("selección del mes", figures.selections);
    line("salida", figures.logouts);
    if (errorCount > 0)
        std::printf("acción fallida más lenta ms: %.1f\n", figures.slowestError);
    for (auto it = figures.errors.cbegin(); it != figures.errors.cend(); ++it)
        std::printf("  error x%d: %s\n", it.value(), qUtf8Printable(it.key()));
    std::fflush(stdout);
    pool.clear();
    return errorCount == 0 ? 0 : 1;
}
