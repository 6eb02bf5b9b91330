// zentar-consulta: one client text run by several sessions of the application server at once,
// to measure what a request costs and how it is refused: in process over a SQLite file, or
// through zentar-appserver over the network.
//   zentar-consulta (--base ARCHIVO | --servidor EQUIPO:PUERTO) [--usuario DEMO] [--empresa 1]
//                   [--sesiones 1] [--ajuste NOMBRE=VALOR]... SENTENCIA
// The password comes from ZENTAR_CONSULTA_CLAVE. --ajuste writes a setting of the server file
// first (only with --base). Prints, per session, the time to the answer or the refusal in
// milliseconds, the rows and bytes of the answer or the refusal's message. Exit code 0 when
// every session was answered, 1 when one was refused, 2 for wrong options.
#include "appserver/appserversession.h"
#include "appserver/serverdatabase.h"
#include "platform/core/exceptions.h"
#include "platform/remote/networktransport.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/resultset.h"
#include "platform/remote/sdcomconnection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <barrier>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Passed to setServerGUID before the connection opens; the in-process path builds its session
// directly and has no use for it.
const char* const kGuid = "{A53132B4-DD72-4A5A-AA44-05EBEB0E08E5}";

// One per session. Each thread writes its own element and main reads them after the joins, so no
// lock is needed. An empty error is what counts as answered.
struct Outcome
{
    double ms = 0;
    qint64 rows = 0;
    qint64 bytes = 0;
    QString error;
};

// All kItems slots start as empty strings, so the items not assigned below travel as empty text
// and not as unset variants.
VariantArray loginRequest(const QString& user, const QString& password, int company)
{
    VariantArray request(LoginRequest::kItems, Variant(QString()));
    request[LoginRequest::Usuario] = Variant(user);
    request[LoginRequest::Credencial] = Variant(password);
    request[LoginRequest::TipoUsuario] = Variant("C");
    request[LoginRequest::Empresa] = Variant::fromInteger(company);
    request[LoginRequest::Programa] = Variant("ZNmRiret");
    request[LoginRequest::IpLocal] = Variant("127.0.0.1");
    request[LoginRequest::Protocolo] = Variant("DCOM");
    return request;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription("Una sentencia de cliente en varias sesiones del servidor");
    p.addHelpOption();
    p.addOptions({{"base", "Archivo SQLite (servidor en el proceso).", "archivo"},
                  {"servidor", "zentar-appserver (equipo:puerto).", "equipo"},
                  {"usuario", "Usuario.", "codigo", "DEMO"},
                  {"empresa", "Empresa.", "codigo", "1"},
                  {"sesiones", "Sesiones a la vez.", "n", "1"},
                  {"ajuste", "Ajuste del servidor (NOMBRE=VALOR).", "ajuste"}});
    p.addPositionalArgument("sentencia", "La sentencia SELECT.");
    p.process(app);
    const QStringList rest = p.positionalArguments();
    // The two isSet values are equal when both options are given or neither is, so this one test
    // asks for exactly one of them.
    if (rest.size() != 1 || p.isSet("base") == p.isSet("servidor")) {
        std::fprintf(stderr, "Indique --base o --servidor y una sentencia.\n");
        return 2;
    }
    const QString text = rest[0];
    const QString user = p.value("usuario");
    const int company = p.value("empresa").toInt();
    // toInt gives 0 for text that is not a number, so a bad, zero or negative count becomes one
    // session.
    const int sessions = std::max(1, p.value("sesiones").toInt());
    const QString password = qEnvironmentVariable("ZENTAR_CONSULTA_CLAVE");
    AppServerConfig config;
    try {
        if (p.isSet("base")) {
            config.databaseFile = p.value("base");
            // This object lives only to the end of the block: the settings are written before the
            // first session's thread starts.
            ServerDatabase db(config.databaseFile, ServerDatabase::Creation::Refuse);
            for (const QString& a : p.values("ajuste")) {
                // Cuts at the first '=', so A=B=C sets A to "B=C". Text without '=' or with
                // nothing before it is passed over.
                const qsizetype eq = a.indexOf('=');
                if (eq > 0)
                    db.setSetting(a.left(eq), a.mid(eq + 1));
            }
        } else {
            NetworkTransport::install();
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 2;
    }

    // Sized once, before the threads start: they hold references to the elements, which a growing
    // vector would invalidate.
    std::vector<Outcome> outcomes(static_cast<size_t>(sessions));
    std::barrier together(sessions);
    auto runOne = [&](Outcome& o) {
        try {
            QByteArray answer;
            QElapsedTimer t;
            if (p.isSet("base")) {
                AppServerSession s(config);
                VariantArray args{Variant(loginRequest(user, password, company)), Variant(),
                                  Variant()};
                // The same args array carries the answer back: after a refusal its text is read
                // from the LoginCall::Error slot.
                if (s.callMethod("ProgramLogin", args).toInteger() == LoginCall::kRefused)
                    throw Exception(VarToStr(args[LoginCall::Error]));
                together.arrive_and_wait();
                // The clock starts after the login, so ms covers the request alone.
                t.start();
                const Variant r = s.dispatch(Variant(VariantArray{
                    Variant("Open"), Variant("DtsPTemporal"), Variant(text), Variant()}));
                // Taken before r[0] is looked at, so a refused request keeps its time too. r[0]
                // tells success; r[1] is then the packet, or else the reason.
                o.ms = double(t.nsecsElapsed()) / 1e6;
                if (!r[0].toBool())
                    throw Exception(VarToStr(r[1]));
                answer = r[1].rawBinary();
            } else {
                // Each thread opens its own connection, as each has its own session in the other
                // branch; nothing is shared but the options and the text.
                SDCOMConnection c;
                c.setComputerName(p.value("servidor"));
                c.setServerGUID(kGuid);
                c.Open();
                VariantArray args{Variant(loginRequest(user, password, company)), Variant(),
                                  Variant()};
                if (c.AppServerCall("ProgramLogin", args).toInteger() == LoginCall::kRefused)
                    throw Exception(VarToStr(args[LoginCall::Error]));
                together.arrive_and_wait();
                t.start();
                answer = c.OpenProvider("DtsPTemporal", text, Variant());
                o.ms = double(t.nsecsElapsed()) / 1e6;
            }
            o.bytes = answer.size();
            // The packet is decoded here, after the time was taken, so reading it does not count
            // as cost of the request.
            o.rows = ResultSetReader(answer).rowCount();
        } catch (const Exception& e) {
            // An exception that left the thread's function would end the whole process, so a
            // refusal is turned into text for the printout.
            o.error = e.Message();
        }
    };
    std::vector<std::thread> threads;
    // The index is captured by value: by reference, a thread could read i after the loop had moved
    // on and write into another session's outcome.
    for (int i = 0; i < sessions; ++i)
        threads.emplace_back([&, i] { runOne(outcomes[size_t(i)]); });
    // All threads must have ended before the outcomes are read, and a std::thread destroyed
    // without a join ends the program.
    for (std::thread& t : threads)
        t.join();
    int refused = 0;
    for (int i = 0; i < sessions; ++i) {
        const Outcome& o = outcomes[size_t(i)];
        if (o.error.isEmpty())
            std::printf("%d\t%.1f ms\t%lld filas\t%lld bytes\n", i + 1, o.ms, o.rows, o.bytes);
        else
            std::printf("%d\t%.1f ms\t%s\n", i + 1, o.ms, qPrintable(o.error));
        refused += o.error.isEmpty() ? 0 : 1;
    }
    return refused ? 1 : 0;
}
