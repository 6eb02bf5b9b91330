// zentar-menu: the suite's host menu. Opens one program of the suite with a session profile.
//   zentar-menu [--perfil FILE] [--servidor S] [--protocolo P] [--usuario U]
//               [--empresa-tipo 12C] [--programa ZNmRiret.dll] [--captura PNG]
// The credential is read only from the profile file, never from the command line, so that it
// does not show in the process list.
#include "host/hostwindow.h"
#include "platform/ui/guardedapplication.h"
#include "session/sessionprofile.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

namespace {
// Calls its action once the watched widget has finished a paint.
class PaintWatch final : public QObject
{
public:
    explicit PaintWatch(std::function<void()> action) : action_(std::move(action)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && action_) {
            // After the paint in progress, with the frame complete.
            QTimer::singleShot(0, this, action_);
            action_ = nullptr;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

// With ZENTAR_MEDIR_ARRANQUE set, the moment of the first complete paint goes to the standard
// error as wall-clock microseconds since the epoch and the process's CPU microseconds, so that
// bench/arranque.sh can time the start-up from the process's launch to a ready window.
void ReportFirstPaint()
{
    timespec wall{}, cpu{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "zentar-menu: primera pintura %lld us cpu %lld us\n",
                 static_cast<long long>(wall.tv_sec) * 1000000 + wall.tv_nsec / 1000,
                 static_cast<long long>(cpu.tv_sec) * 1000000 + cpu.tv_nsec / 1000);
}

// Exit code of a start without a display (the manual page lists it with the others).
constexpr int kSinPantalla = 3;

// A window needs a display: X11's or Wayland's, or a platform named in QT_QPA_PLATFORM.
bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// While the application object connects to the display, Qt's own complaints about the platform
// are held back and a failure ends the program with one line and kSinPantalla instead of an
// abort with several lines of the platform's diagnosis.
void DisplayConnectionMessages(QtMsgType type, const QMessageLogContext& context,
                               const QString& message)
{
    if (type != QtFatalMsg) {
        const bool platform = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
        if (!platform)
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        return;
    }
    const QByteArray display =
        qgetenv("WAYLAND_DISPLAY").isEmpty() ? qgetenv("DISPLAY") : qgetenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "zentar-menu: no se pudo abrir la pantalla %s\n",
                 display.isEmpty() ? qgetenv("QT_QPA_PLATFORM").constData() : display.constData());
    std::_Exit(kSinPantalla);
}

// The usage text in the suite's language (Qt's own says "Usage" and "Options").
QString HelpText(const QString& description, const QList<QCommandLineOption>& options)
{
    QString text =
        QStringLiteral("Uso: zentar-menu [opciones]\n%1\n\nOpciones:\n").arg(description);
    for (const QCommandLineOption& o : options) {
        QStringList names;
        for (const QString& n : o.names())
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString left = names.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty())
            left += QStringLiteral(" <%1>").arg(o.valueName());
        text += QStringLiteral("  %1  %2\n").arg(left, -26).arg(o.description());
    }
    return text;
}
} // namespace

int main(int argc, char** argv)
{
    // The options are read before the application object exists, so that --help and
    // --version answer without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Menú de ZENTAR HCM"));
    const QCommandLineOption ayuda({"h", "help"}, "Muestra esta ayuda y termina.");
    const QCommandLineOption version("version", "Muestra la versión y termina.");
    const QCommandLineOption perfil("perfil", "Perfil de sesión (legible solo por su dueño).",
                                    "archivo", SessionProfile::defaultFile());
    const QCommandLineOption servidor("servidor", "Servidor de aplicaciones.", "nombre");
    const QCommandLineOption protocolo("protocolo", "Protocolo de conexión.", "protocolo");
    const QCommandLineOption usuario("usuario", "Usuario de la sesión.", "codigo");
    const QCommandLineOption empresa("empresa-tipo", "Empresa y tipo de usuario (12C).", "texto");
    const QCommandLineOption programa("programa", "Programa a abrir.", "nombre",
                                      QStringLiteral("ZNmRiret.dll"));
    const QCommandLineOption captura("captura", "Guarda una imagen de la ventana y termina.",
                                     "png");
    parser.addOptions(
        {ayuda, version, perfil, servidor, protocolo, usuario, empresa, programa, captura});
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        std::fprintf(stderr, "zentar-menu: %s; vea zentar-menu --help\n",
                     unknown.isEmpty() ? "falta el valor de una opción"
                                       : qUtf8Printable(QStringLiteral("opción desconocida: ") +
                                                        unknown.first()));
        return 2;
    }
    if (parser.isSet(ayuda)) {
        std::fputs(qUtf8Printable(HelpText(parser.applicationDescription(),
                                           {ayuda, version, perfil, servidor, protocolo, usuario,
                                            empresa, programa, captura})),
                   stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("zentar-menu %s\n", ZENTAR_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "zentar-menu: argumento inesperado: %s\n",
                     qUtf8Printable(parser.positionalArguments().first()));
        return 2;
    }

    if (!HasDisplay()) {
        std::fputs("zentar-menu: no hay pantalla (DISPLAY y WAYLAND_DISPLAY sin valor); sin "
                   "pantalla, los listados salen con znmriret-batch\n",
                   stderr);
        return kSinPantalla;
    }
    // An error that escapes the module's handlers is shown instead of ending the host.
    const QtMessageHandler previous = qInstallMessageHandler(DisplayConnectionMessages);
    GuardedApplication app(argc, argv);
    qInstallMessageHandler(previous);
    QApplication::setApplicationName(QStringLiteral("zentar-menu"));
    QApplication::setApplicationVersion(QStringLiteral(ZENTAR_VERSION));

    // The suite speaks Spanish: Qt's own dialogs (files, colours, printing) too.
    QLocale::setDefault(QLocale(QLocale::Spanish));
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    auto fail = [](const QString& message) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::critical(nullptr, QStringLiteral("ZENTAR HCM"), message);
        return 1;
    };

    SessionProfile session;
    QString error;
    if (!session.load(parser.value(perfil), &error))
        return fail(error);
    if (parser.isSet(servidor))
        session.servidor = parser.value(servidor);
    if (parser.isSet(protocolo))
        session.protocolo = parser.value(protocolo);
    if (parser.isSet(usuario))
        session.usuario = parser.value(usuario);
    if (parser.isSet(empresa))
        session.empresaTipo = parser.value(empresa);

    HostWindow window;
    window.show();
    if (!window.openModule(parser.value(programa), session, &error))
        return fail(error);
    if (parser.isSet(captura)) {
        // The picture is taken once the window has been painted (the form's first frame),
        // not after a fixed wait; a window never painted is taken after ten seconds.
        const QString file = parser.value(captura);
        auto taken = std::make_shared<bool>(false);
        auto take = [&window, file, taken] {
            if (*taken)
                return;
            *taken = true;
            window.grab().save(file);
            window.close();
            QApplication::quit();
        };
        auto* painted = new PaintWatch(take);
        painted->setParent(&window);
        window.installEventFilter(painted);
        QTimer::singleShot(10000, &window, take);
    }
    // Installed last, so that it sees the paint first and reports before the picture is taken.
    if (qEnvironmentVariableIsSet("ZENTAR_MEDIR_ARRANQUE")) {
        auto* painted = new PaintWatch(ReportFirstPaint);
        painted->setParent(&window);
        window.installEventFilter(painted);
    }
    return app.exec();
}
