// zentar-appserver: the application server of the module on the network.
//   zentar-appserver [--foreground]
// Serves sessions of the application server over TLS on the address and port of its settings
// (platform/os/serversettings.h: the root's Version/AppServer.ini over /etc/zentar/appserver.ini;
// section "RED", this machine only by default), over the database they name (section
// "BASEDATOS": Motor=PG serves it from PostgreSQL, section "POSTGRESQL"). While it runs it holds
// the installation's server lock (platform/os/serverlock.h). Without --foreground it detaches
// from the terminal and logs to the system log; in the foreground, to standard error.
// SIGTERM or SIGINT stop it cleanly: requests in progress finish, new ones are refused.
#include "appserver/appserverconfig.h"
#include "appserver/appserversession.h"
#include "netserver/netserver.h"
#include "netserver/servercertificate.h"
#include "netserver/serverlog.h"
#include "pgsql/pgserversession.h"
#include "platform/core/exceptions.h"
#include "platform/os/serverlock.h"
#include "platform/remote/netsettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>

namespace {

// Brings the server up step by step and then runs the event loop until a signal stops it. The
// arguments are settled first, then the process detaches, reads its settings, takes the lock,
// loads the certificate and opens a trial session before NetServer starts. This pair links signals
// to the loop: onSignal writes to end 1, a notifier on end 0 wakes, and server.stop() leads to the
// stopped signal that quits. Start-up failures go through fail and end with status 1.
int gSignalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    // Only write() is called because a signal can interrupt the program anywhere, where logging,
    // allocating or calling Qt could deadlock. The byte's value carries no meaning, and the
    // handler has no way to act on a failed write.
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

// Returns true only in the child; the parent ends inside, and false means that fork failed and the
// original process is still running.
bool detach()
{
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    // _exit leaves without running destructors or flushing buffers that the child has copies of.
    if (pid > 0)
        ::_exit(0);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    // The log moves to the system log before standard error is pointed at /dev/null, so that later
    // messages still have somewhere to go.
    ServerLogToSystem();
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    return true;
}

int fail(const QString& message)
{
    // Returns the exit status so that main can log and leave in one statement.
    ServerLog(message);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zentar-appserver"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QCommandLineParser parser;
    const QCommandLineOption ayuda({"h", "help"}, QStringLiteral("Muestra esta ayuda y termina."));
    const QCommandLineOption version("version", QStringLiteral("Muestra la versión y termina."));
    const QCommandLineOption foreground(
        "foreground", QStringLiteral("No se separa de la terminal (systemd, pruebas)."));
    parser.addOptions({ayuda, version, foreground});
    // The usage and the refusals in the suite's language (Qt's own say "Usage" and "Unknown").
    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        // An unknown option is named before a stray argument: "--foo bar" reports --foo. parse()
        // is used because process() would print its own text and exit.
        const QString what =
            !parser.unknownOptionNames().isEmpty()
                ? QStringLiteral("opción desconocida: ") + parser.unknownOptionNames().first()
            : !parser.positionalArguments().isEmpty()
                ? QStringLiteral("argumento inesperado: ") + parser.positionalArguments().first()
                : QStringLiteral("falta el valor de una opción");
        std::fprintf(stderr, "zentar-appserver: %s; vea zentar-appserver --help\n",
                     qUtf8Printable(what));
        // Status 2 tells a wrong command line from a failed start, which gives 1.
        return 2;
    }
    // Help and version are answered before detaching, while standard output is still the caller's.
    // Given both, help wins.
    if (parser.isSet(ayuda)) {
        std::fputs("Uso: zentar-appserver [--foreground]\n"
                   "Servidor de aplicaciones de ZENTAR HCM: atiende por TLS a los programas de la "
                   "suite\nsobre la base de datos de la instalación ($ZENTAR_HOME; ajustes en "
                   "/etc/zentar/appserver.ini\ny en Version/AppServer.ini de la instalación, que "
                   "manda sobre aquel).\n\n"
                   "Opciones:\n"
                   "  --foreground   no se separa de la terminal (systemd, pruebas)\n"
                   "  -h, --help     muestra esta ayuda y termina\n"
                   "  --version      muestra la versión y termina\n\n"
                   "SIGTERM lo detiene: termina las solicitudes en curso y no acepta otras.\n"
                   "Vea man zentar-appserver.\n",
                   stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("zentar-appserver %s\n",
                    qUtf8Printable(QCoreApplication::applicationVersion()));
        return 0;
    }

    // Detaching comes before the lock, the sockets and the server, so that they are created in the
    // process that goes on running. The parent has already left with 0 by then, so a later failure
    // shows in the log and not in the caller's status.
    if (!parser.isSet(foreground) && !detach())
        return fail(QStringLiteral("No fue posible pasar a segundo plano."));
    // Without this, writing to a connection its client has closed would kill the whole server; now
    // the write just returns an error.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        if (!QSslSocket::supportsSsl())
            return fail(QStringLiteral("Este equipo no tiene soporte de TLS."));
        const NetSettings settings = NetSettings::fromInstallation();
        const AppServerConfig config = AppServerConfig::fromInstallation();
        // Declared before the server, so it is destroyed after it and the lock outlasts the
        // serving.
        ServerLock claim;
        QString lockError;
        if (!claim.holdShared(ServerLock::defaultFile(), &lockError))
            return fail(lockError);
        QStringList names{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("::1"), QHostInfo::localHostName()};
        // The two wildcard addresses mean "every interface" and are not names a client connects
        // to, so they stay out of the certificate's names.
        if (settings.address != QLatin1String("0.0.0.0") && settings.address != QLatin1String("::"))
            names << settings.address;
        const ServerCertificate certificate = ServerCertificate::load(
            settings.certificateFile, settings.keyFile, !settings.certificateNamed, names);
        const bool onPg = config.engine == QLatin1String("PG");
        // The PostgreSQL settings are read only when that engine is chosen.
        const PgSettings pg = onPg ? PgSettings::fromInstallation() : PgSettings();
        // Captures copies, so that each call can build a new session without depending on main's
        // variables. The peer address is set before the session is handed over.
        PeerSessionFactory sessions = [config, onPg, pg](const QString& peer) {
            std::unique_ptr<AppServerSession> session =
                onPg ? PgServerSession::open(config, pg)
                     : std::make_unique<AppServerSession>(config);
            session->setPeerAddress(peer);
            return std::unique_ptr<ServerEndpoint>(std::move(session));
        };
        // The database must open before clients are accepted.
        sessions(QString()).reset();

        // The pair must exist before the handlers are installed, or an early signal would write to
        // descriptor -1. Until then SIGTERM and SIGINT keep their default action.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0)
            return fail(QStringLiteral("No fue posible preparar las señales."));
        std::signal(SIGTERM, onSignal);
        std::signal(SIGINT, onSignal);

        NetServer server(settings, certificate, sessions);
        QString error;
        if (!server.start(&error))
            return fail(error);
        // A signal that came during start-up is not lost: its byte waits in the socket until the
        // loop runs.
        QSocketNotifier notifier(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
            char c = 0;
            // Takes the byte out; left unread, it would keep waking the notifier.
            [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &c, 1);
            ServerLog(QStringLiteral("señal de parada recibida"));
            server.stop();
            // Requests in progress have this long to finish.
            QTimer::singleShot(30000, &app, [] {
                // Reached only if the loop is still running 30 seconds after the signal. _exit
                // does not flush, hence the flush by hand, and it skips the destructors.
                ServerLog(QStringLiteral("parada forzada: quedaban sesiones ocupadas"));
                std::fflush(stderr);
                ::_exit(2);
            });
        });
        // The normal end: quit makes exec() return 0, and then the server and the lock are
        // released in that order.
        QObject::connect(&server, &NetServer::stopped, &app, [] {
            ServerLog(QStringLiteral("detenido"));
            QCoreApplication::quit();
        });
        return app.exec();
    } catch (const Exception& e) {
        return fail(e.Message());
    } catch (const std::exception& e) {
        // Exceptions of other kinds are marked as internal errors, with their text read in the
        // local encoding.
        return fail(QStringLiteral("Error interno: %1").arg(QString::fromLocal8Bit(e.what())));
    }
}
