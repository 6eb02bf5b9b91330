// zentar-netload: many clients of zentar-appserver at once, as the module talks to it. Each
// client is the listing's own data module (TDtmNmRiret) on a connection of its own: it connects,
// logs in, chooses the company and reads its record, opens the month's selection through the
// data module (the listing's statement for the company's country and report type, the lookups
// its derived fields read, every derived field of every row computed), and logs out; every
// session starts with the lookups closed, as a program just opened. Prints the count of each
// step, the errors by message, and the latency of the login (connection, login, company), of the
// selection, of both together and of the logout (p50, p99, max) in milliseconds, and the slowest
// action that failed.
//   zentar-netload --servidor HOST:PUERTO [--clientes 200] [--rondas 3] [--usuario DEMO]
//                  [--primero 1] [--empresa 1] [--mes 2025-05] [--tipo 0|1] [--segundos 0]
//                  [--dia MINUTOS] [--inicio MS] [--mantener S] [--muestras ARCHIVO]
//                  [--bitacora ARCHIVO] [--seguir] [--ip-local 127.0.0.1]
//   zentar-netload --resumen ARCHIVO...
// The password comes from ZENTAR_NETLOAD_CLAVE (never the command line). A "%" in the user is
// replaced by the client's number (001, 002 ..., from --primero on), so that each client logs in
// as a user of its own, also across several processes; --ip-local is the address the login
// request states (the server sees the real one). The shapes of the work:
// - rounds (default): all clients start each round together, --rondas times;
// - --segundos N: each client goes on until N seconds have passed (no common start);
// - --dia M, an office day: each client starts one session at a random moment of each minute,
//   for M minutes (so as many sessions a minute as clients).
// --inicio MS (milliseconds since 1970, UTC) holds the first start until then, so that several
// processes start together (a burst: one round of all of them at that instant). --mantener S
// keeps every session open S seconds after its selection before it logs out; the file named by
// --muestras, with ".abiertas" added, is written once every client of the process has had its
// selection (or failed), so that a script can measure the server with all sessions open.
// --muestras writes every latency and error to the file, and --resumen prints the figures of
// several such files together (the processes of one run). --bitacora writes one line a round of
// every client: its start and end (ms since 1970, UTC), the client's number, and "bien" with the
// selection's rows or "error" with the message, tab-separated. --seguir goes on after an error
// (the next action reconnects), as a user would. Exit code 0 when nothing failed, 1 otherwise, 2
// for wrong options.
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
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

const char* const kGuid = "{A53132B4-DD72-4A5A-AA44-05EBEB0E08E5}";

struct Figures
{
    QMutex lock;
    std::vector<double> connects, logins, selections, sessions, logouts;
    int clients = 0;
    int rows = 0;
    int rounds = 0;
    int recovered = 0;       // clients that completed a round after an error of theirs
    double slowestError = 0; // ms of the slowest action that ended in an error
    double seconds = 0;      // the longest run of the processes
    QMap<QString, int> errors;
    bool journaling = false;
    QByteArray journal; // --bitacora's lines

    // One line of the journal: a round of a client, done with its rows or failed with a message.
    void note(qint64 began, int client, const QByteArray& result, const QByteArray& detail)
    {
        if (!journaling)
            return;
        journal += QByteArray::number(began) + '\t' +
                   QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '\t' +
                   QByteArray::number(client) + '\t' + result + '\t' + detail + '\n';
    }

    // One line a figure: "clientes N", "filas N", "segundos S", "rondas N", "recuperados N",
    // "<paso> MS", "error MS MENSAJE".
    QByteArray samples() const
    {
        QByteArray out;
        auto add = [&out](const char* what, const QByteArray& v) {
            out += what;
            out += '\t';
            out += v;
            out += '\n';
        };
        add("clientes", QByteArray::number(clients));
        add("filas", QByteArray::number(rows));
        add("rondas", QByteArray::number(rounds));
        add("recuperados", QByteArray::number(recovered));
        add("segundos", QByteArray::number(seconds, 'f', 3));
        for (const auto& [what, v] : {std::pair{"conexion", &connects},
                                      {"inicio", &logins},
                                      {"seleccion", &selections},
                                      {"sesion", &sessions},
                                      {"salida", &logouts}})
            for (double ms : *v)
                add(what, QByteArray::number(ms, 'f', 3));
        add("error-max", QByteArray::number(slowestError, 'f', 3));
        for (auto it = errors.cbegin(); it != errors.cend(); ++it)
            add("error", QByteArray::number(it.value()) + '\t' + it.key().toUtf8());
        return out;
    }

    // Adds the figures of a file that samples() wrote; false when it cannot be read.
    bool add(const QString& file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        int filesRows = 0;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().chopped(1);
            const QList<QByteArray> parts = line.split('\t');
            if (parts.size() < 2)
                continue;
            const QByteArray& what = parts[0];
            const double v = parts[1].toDouble();
            if (what == "clientes")
                clients += int(v);
            else if (what == "filas")
                filesRows = int(v);
            else if (what == "rondas")
                rounds += int(v);
            else if (what == "recuperados")
                recovered += int(v);
            else if (what == "segundos")
                seconds = std::max(seconds, v);
            else if (what == "conexion")
                connects.push_back(v);
            else if (what == "inicio")
                logins.push_back(v);
            else if (what == "seleccion")
                selections.push_back(v);
            else if (what == "sesion")
                sessions.push_back(v);
            else if (what == "salida")
                logouts.push_back(v);
            else if (what == "error-max")
                slowestError = std::max(slowestError, v);
            else if (what == "error" && parts.size() >= 3)
                errors[QString::fromUtf8(parts.mid(2).join('\t'))] += int(v);
        }
        rows = std::max(rows, filesRows);
        return true;
    }

    int errorCount() const
    {
        int n = 0;
        for (int e : errors)
            n += e;
        return n;
    }

    void print() const;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void Figures::print() const
{
    std::printf("clientes %d  rondas completas %d  errores %d  recuperados %d  filas de la "
                "selección %d  tiempo %.1f s\n",
                clients, rounds, errorCount(), recovered, rows, seconds);
    auto line = [](const char* what, const std::vector<double>& v) {
        std::printf("%s ms: p50 %.1f  p99 %.1f  máx %.1f  mín %.1f\n", what, percentile(v, 0.5),
                    percentile(v, 0.99), percentile(v, 1.0), percentile(v, 0.0));
    };
    line("inicio de sesión", logins);
    line("  (de ello la conexión TLS)", connects);
    line("selección del mes", selections);
    line("inicio y selección", sessions);
    line("salida", logouts);
    if (errorCount() > 0)
        std::printf("acción fallida más lenta ms: %.1f\n", slowestError);
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        std::printf("  error x%d: %s\n", it.value(), qUtf8Printable(it.key()));
    std::fflush(stdout);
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
    Client(const Options& o, int number) : o_(o), number_(number), dm_(sesion_)
    {
        user_ = QString(o.user).replace('%', QStringLiteral("%1").arg(number, 3, 10, QChar('0')));
        sesion_.gSmEmpresaActual = std::int16_t(o.company);
        sesion_.gStPrograma = QStringLiteral("ZNmRiret");
        con_.setComputerName(o.server);
        con_.setServerGUID(QString::fromLatin1(kGuid));
        dm_.SetConexion(&con_);
    }

    int number() const { return number_; }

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
    int number_;
    QString user_;
    SesionModulo sesion_;
    SDCOMConnection con_;
    TDtmNmRiret dm_;
};

void sleepUntil(qint64 epochMs)
{
    const qint64 wait = epochMs - QDateTime::currentMSecsSinceEpoch();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Carga de clientes de zentar-appserver"));
    parser.addHelpOption();
    const QCommandLineOption servidor("servidor", "Servidor (equipo:puerto).", "equipo");
    const QCommandLineOption clientes("clientes", "Clientes a la vez.", "n", "200");
    const QCommandLineOption primero("primero", "Número del primer cliente.", "n", "1");
    const QCommandLineOption rondas("rondas", "Rondas por cliente.", "n", "3");
    const QCommandLineOption usuario("usuario", "Usuario.", "codigo", "DEMO");
    const QCommandLineOption empresa("empresa", "Empresa.", "codigo", "1");
    const QCommandLineOption mes("mes", "Mes de la selección (AAAA-MM).", "mes", "2025-05");
    const QCommandLineOption tipo("tipo", "Tipo de reporte (0 estándar, 1 división).", "n", "0");
    const QCommandLineOption segundos("segundos", "Seguir hasta este tiempo.", "s", "0");
    const QCommandLineOption dia("dia",
                                 "Jornada: una sesión por cliente cada minuto, a un "
                                 "momento al azar, durante estos minutos.",
                                 "minutos", "0");
    const QCommandLineOption inicio("inicio", "Momento del primer inicio (ms desde 1970, UTC).",
                                    "ms", "0");
    const QCommandLineOption mantener("mantener",
                                      "Segundos que cada sesión sigue abierta tras "
                                      "su selección.",
                                      "s", "0");
    const QCommandLineOption muestras("muestras", "Archivo de las medidas.", "archivo");
    const QCommandLineOption resumen("resumen", "Resumen de los archivos de medidas dados.");
    const QCommandLineOption bitacora("bitacora", "Archivo de las rondas de cada cliente.",
                                      "archivo");
    const QCommandLineOption seguir("seguir", "Seguir después de un error.");
    const QCommandLineOption ipLocal("ip-local", "Dirección que declara el inicio de sesión.", "ip",
                                     "127.0.0.1");
    parser.addOptions({servidor, clientes, primero, rondas, usuario, empresa, mes, tipo, segundos,
                       dia, inicio, mantener, muestras, resumen, bitacora, seguir, ipLocal});
    parser.addPositionalArgument("archivos", "Con --resumen, los archivos de medidas.");
    parser.process(app);

    if (parser.isSet(resumen)) {
        Figures all;
        for (const QString& file : parser.positionalArguments())
            if (!all.add(file)) {
                std::fprintf(stderr, "zentar-netload: no se puede leer %s\n", qUtf8Printable(file));
                return 2;
            }
        all.print();
        return all.errorCount() == 0 ? 0 : 1;
    }

    Options o;
    o.server = parser.value(servidor);
    o.user = parser.value(usuario);
    o.ipLocal = parser.value(ipLocal);
    o.password = qgetenv("ZENTAR_NETLOAD_CLAVE");
    o.company = parser.value(empresa).toInt();
    o.type = parser.value(tipo).toInt() == 1 ? 1 : 0;
    const int clients = std::max(1, parser.value(clientes).toInt());
    const int firstClient = std::max(1, parser.value(primero).toInt());
    const int roundCount = std::max(1, parser.value(rondas).toInt());
    const QDate first = QDate::fromString(parser.value(mes) + "-01", "yyyy-MM-dd");
    const int seconds = parser.value(segundos).toInt();
    const int dayMinutes = std::max(0, parser.value(dia).toInt());
    const qint64 startAt = parser.value(inicio).toLongLong();
    const int holdSeconds = std::max(0, parser.value(mantener).toInt());
    const QString samplesFile = parser.value(muestras);
    const QString journalFile = parser.value(bitacora);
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
        pool.push_back(std::make_unique<Client>(o, firstClient + i));

    // Every client has had its selection (or failed) once: then all sessions are open together.
    std::atomic<int> selected{0};
    auto oneSelected = [&] {
        if (selected.fetch_add(1) + 1 == clients && !samplesFile.isEmpty()) {
            QFile f(samplesFile + ".abiertas");
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '\n');
        }
    };

    Figures figures;
    figures.clients = clients;
    figures.journaling = !journalFile.isEmpty();
    std::barrier start(clients);
    sleepUntil(startAt);
    if (startAt > 0 && QDateTime::currentMSecsSinceEpoch() > startAt + 100)
        std::printf("inicio %lld ms tarde (los módulos de datos tardaron más)\n",
                    QDateTime::currentMSecsSinceEpoch() - startAt);
    QElapsedTimer wall;
    wall.start();
    const bool rounds = seconds == 0 && dayMinutes == 0;
    auto run = [&](Client& c) {
        bool failed = false;
        bool counted = false;
        std::mt19937 random(std::uint32_t(c.number()) * 2654435761u ^
                            std::uint32_t(QDateTime::currentMSecsSinceEpoch()));
        for (int round = 0;; ++round) {
            if (dayMinutes > 0) {
                if (round >= dayMinutes)
                    break;
                // A random moment of this minute, or at once when the last session ran late.
                const qint64 at =
                    qint64(round) * 60000 + std::uniform_int_distribution<qint64>(0, 59999)(random);
                const qint64 wait = at - wall.elapsed();
                if (wait > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            } else if (seconds > 0 ? wall.elapsed() >= seconds * 1000LL : round >= roundCount) {
                break;
            }
            if (rounds)
                start.arrive_and_wait();
            QElapsedTimer t;
            t.start();
            const qint64 began = QDateTime::currentMSecsSinceEpoch();
            try {
                double connectMs = 0;
                c.login(&connectMs);
                const double loginMs = msOf(t);
                t.restart();
                const int rows = c.select();
                const double selectionMs = msOf(t);
                if (!counted) {
                    counted = true;
                    oneSelected();
                }
                if (holdSeconds > 0)
                    std::this_thread::sleep_for(std::chrono::seconds(holdSeconds));
                t.restart();
                c.logout();
                const double logoutMs = msOf(t);
                QMutexLocker locker(&figures.lock);
                figures.connects.push_back(connectMs);
                figures.logins.push_back(loginMs);
                figures.selections.push_back(selectionMs);
                figures.sessions.push_back(loginMs + selectionMs);
                figures.logouts.push_back(logoutMs);
                figures.rows = rows;
                figures.note(began, c.number(), "bien", QByteArray::number(rows));
                ++figures.rounds;
                if (failed)
                    ++figures.recovered;
                failed = false;
            } catch (const Exception& e) {
                const double ms = msOf(t);
                if (!counted) {
                    counted = true;
                    oneSelected();
                }
                QMutexLocker locker(&figures.lock);
                figures.slowestError = std::max(figures.slowestError, ms);
                QString m = e.Message();
                m.replace(QRegularExpression("[0-9.]+:[0-9]+|\\[[0-9a-f:]+\\]:[0-9]+"), "*");
                ++figures.errors[m.left(160).replace('\n', ' ').replace('\t', ' ')];
                figures.note(began, c.number(), "error",
                             QString(e.Message()).replace('\n', ' ').replace('\t', ' ').toUtf8());
                failed = true;
                if (!keepGoing) {
                    if (rounds)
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
    figures.seconds = double(wall.elapsed()) / 1000;

    figures.print();
    if (!samplesFile.isEmpty()) {
        QSaveFile f(samplesFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(figures.samples()) < 0 || !f.commit()) {
            std::fprintf(stderr, "zentar-netload: no se puede escribir %s\n",
                         qUtf8Printable(samplesFile));
            return 1;
        }
    }
    if (!journalFile.isEmpty()) {
        QSaveFile f(journalFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(figures.journal) < 0 || !f.commit()) {
            std::fprintf(stderr, "zentar-netload: no se puede escribir %s\n",
                         qUtf8Printable(journalFile));
            return 1;
        }
    }
    pool.clear();
    return figures.errorCount() == 0 ? 0 : 1;
}
