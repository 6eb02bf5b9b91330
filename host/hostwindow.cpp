// The host menu's window and its module contract.
#include "host/hostwindow.h"

#include "entry/ZNmRiret.h"
#include "platform/core/widestring.h"
#include "platform/os/registry.h"
#include "session/handoff.h"
#include "suite/zopparams.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

// Hosts one program module inside the menu window: loads its library, starts it with the stored
// session, embeds the form it returns and passes frame size changes on. openModule calls
// ZOpLoadDll, finds the form by window id and re-parents it into frame_, and unloadModule undoes
// this through ZOpUnLoadDll. Both rely on loaded_, which is true only between those two calls and
// turns early or repeated size and unload requests into no-ops. The event filter connects the
// running parts: a frame resize, a title change or the form's closing leads to forwardSize,
// showTitle or a deferred unload.
HostWindow::HostWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("ZENTAR HCM"));
    frame_ = new QWidget(this);
    frame_->setObjectName(QStringLiteral("MarcoModulo"));
    auto* layout = new QVBoxLayout(frame_);
    layout->setContentsMargins(0, 0, 0, 0);
    idle_ = new QLabel(QStringLiteral("Ningún programa abierto"), frame_);
    idle_->setAlignment(Qt::AlignCenter);
    idle_->setVisible(false);
    layout->addWidget(idle_);
    setCentralWidget(frame_);
    frame_->installEventFilter(this);

    // "P&rogramas": Alt+P belongs to the program's "&Preliminar".
    QMenu* programas = menuBar()->addMenu(QStringLiteral("P&rogramas"));
    QAction* listado = programas->addAction(QStringLiteral("Listado de Ingresos y Retiros"));
    listado->setObjectName(QStringLiteral("AbrirListado"));
    connect(listado, &QAction::triggered, this, [this] {
        // An open program comes to the front with the clerk's work; only a closed one loads.
        if (loaded_ && moduleWindow_) {
            raise();
            activateWindow();
            moduleWindow_->setFocus();
            return;
        }
        QString error;
        if (!reopenModule(&error))
            QMessageBox::critical(this, QStringLiteral("ZENTAR HCM"), error);
    });
    programas->addSeparator();
    QAction* salir = programas->addAction(QStringLiteral("&Salir"));
    connect(salir, &QAction::triggered, this, &QWidget::close);

    // Most of the screen, so that the listing's grid shows a useful number of rows and columns.
    QSize size(1280, 860);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect free = screen->availableGeometry();
        // Each dimension is capped separately: with 1280x800 available, 94% is 1203x752, so the
        // window gets that instead of 1280x860.
        size = size.boundedTo(free.size() * 0.94);
        move(free.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    resize(size);
}

// Unloading here lets the module destroy its form before the QWidget destructor deletes frame_ and
// its children, the embedded form among them.
HostWindow::~HostWindow()
{
    unloadModule();
}

// Returns false with *error filled when the program can't be started. The name and session are
// stored before any step that can fail, so reopenModule can retry after a failure.
bool HostWindow::openModule(const QString& moduleName, const SessionProfile& s, QString* error)
{
    if (loaded_)
        unloadModule();
    moduleName_ = moduleName;
    session_ = s;
    if (!LeaveHandOff(error))
        return false;
    if (!module_.IsLoaded() && !module_.Load(moduleName)) {
        *error = QStringLiteral("No se pudo cargar el programa ") + moduleName + ": " +
                 module_.ErrorString();
        return false;
    }
    auto load = reinterpret_cast<ZOpLoadDllProc>(module_.Resolve("ZOpLoadDll"));
    if (!load || !module_.Resolve("ZOpUnLoadDll") || !module_.Resolve("CambiarTamano")) {
        *error = QStringLiteral("El programa ") + moduleName +
                 QStringLiteral(" no tiene las entradas del menú");
        return false;
    }
    const QString version =
        QCoreApplication::applicationVersion() + ';' +
        QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
    ZWideStrArg proto(s.protocolo), dato{QString()}, server(s.servidor), user(s.usuario),
        cred(s.credencial), empresa(s.empresaTipo), arg8{QString()}, arg9(version);
    const std::uint32_t handle =
        load(0, proto.p, dato.p, server.p, user.p, cred.p, empresa.p, arg8.p, arg9.p);
    // Must be set before the window search: unloadModule returns at once while loaded_ is false,
    // so the failure paths below would leave ZOpLoadDll without its matching ZOpUnLoadDll.
    loaded_ = true;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // internalWinId() is zero for a widget without a native window; testing it first keeps
        // winId() from creating one just for the comparison.
        if (w != this && w->internalWinId() && std::uint32_t(w->winId()) == handle) {
            moduleWindow_ = w;
            break;
        }
    }
    if (!moduleWindow_) {
        *error = QStringLiteral("El programa no entregó su ventana");
        unloadModule();
        return false;
    }
    // A module that refused its session and closed its window during the load is done.
    if (!moduleWindow_->isVisible()) {
        unloadModule();
        // True with no window embedded and *error untouched: success here doesn't mean that a form
        // is open.
        return true;
    }
    idle_->setVisible(false);
    moduleWindow_->setParent(frame_, Qt::Widget);
    // A module keeps its window off the screen until it stands in the frame.
    moduleWindow_->setAttribute(Qt::WA_DontShowOnScreen, false);
    frame_->layout()->addWidget(moduleWindow_);
    moduleWindow_->installEventFilter(this);
    // setParent hides a widget, so it has to be shown again.
    moduleWindow_->show();
    showTitle();
    // Resizes that came during the load were dropped because loaded_ was still false, so the
    // current size is sent once here.
    forwardSize();
    return true;
}

bool HostWindow::reopenModule(QString* error)
{
    if (moduleName_.isEmpty()) {
        *error = QStringLiteral("No se ha abierto ningún programa");
        return false;
    }
    return openModule(moduleName_, session_, error);
}

void HostWindow::showTitle()
{
    const QString program = moduleWindow_ ? moduleWindow_->windowTitle() : QString();
    setWindowTitle(program.isEmpty() ? QStringLiteral("ZENTAR HCM")
                                     : QStringLiteral("ZENTAR HCM - ") + program);
}

void HostWindow::unloadModule()
{
    if (!loaded_)
        return;
    // Cleared first, so a nested call while the module shuts down returns immediately.
    loaded_ = false;
    if (moduleWindow_)
        moduleWindow_->removeEventFilter(this);
    if (auto unload = reinterpret_cast<ZOpUnLoadDllProc>(module_.Resolve("ZOpUnLoadDll")))
        unload();
    // The unload entry has destroyed the form; clearing the pointer also makes showTitle fall back
    // to the plain title.
    moduleWindow_ = nullptr;
    // The module stays mapped: objects it registered with Qt may outlive the unload entry.
    idle_->setVisible(true);
    showTitle();
}

void HostWindow::forwardSize()
{
    if (!loaded_)
        return;
    if (auto size = reinterpret_cast<CambiarTamanoProc>(module_.Resolve("CambiarTamano")))
        size(frame_->height(), frame_->width());
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == frame_ && event->type() == QEvent::Resize)
        forwardSize();
    if (watched == moduleWindow_ && event->type() == QEvent::WindowTitleChange)
        showTitle();
    if (watched == moduleWindow_ && event->type() == QEvent::Close && loaded_)
        QTimer::singleShot(0, this, [this] { unloadModule(); });
    return QMainWindow::eventFilter(watched, event);
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    unloadModule();
    event->accept();
}
