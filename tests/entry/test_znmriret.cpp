// The module's exported entries, called through the loaded library as the host calls them, on
// a real installation: a temporary root with the demo database, the embedded application
// server, the suite libraries and the real dialogs of the module (answered by a watcher that
// reads every message box the module puts up and presses its button).
#include "appserver/appserverconfig.h"
#include "entry/ZNmRiret.h"
#include "platform/core/widestring.h"
#include "platform/os/library.h"
#include "suite/zoperror.h"
#include "suite/zopparams.h"
#include "tools/demo-db/demogenerator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TLibrary gModule;
TLibrary gErrors;
TLibrary gParams;
std::vector<QString> gShown; // messages that reached the suite's error library
std::vector<QString> gCodes;
const char kClave[] = "clave-de-prueba-7";

void observe(const char16_t* code, const char16_t* message, void*)
{
    gCodes.push_back(code ? QString::fromUtf16(code) : QString());
    gShown.push_back(message ? QString::fromUtf16(message) : QString());
}

template <typename F> F entry(const char* name)
{
    auto f = reinterpret_cast<F>(gModule.Resolve(name));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

class ModuleEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("ZENTAR_LIB_PATH", ZENTAR_LIB_DIR);
        static QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        qputenv("ZENTAR_HOME", home.path().toUtf8());
        qputenv("ZENTAR_DEMO_CLAVE", kClave);
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);

        DemoOptions o;
        o.databaseFile = AppServerConfig::fromInstallation().databaseFile;
        o.employees = 40;
        o.months = 3;
        o.replace = true;
        GenerateDemoDatabase(o);

        ASSERT_TRUE(gErrors.Load("ZOpError.dll"));
        reinterpret_cast<ZOpErrorSetObserverProc>(gErrors.Resolve("ZOpErrorSetObserver"))(observe,
                                                                                          nullptr);
        ASSERT_TRUE(gParams.Load("ZOpParams.dll"));
        ASSERT_TRUE(gModule.Load("ZNmRiret.dll")) << qPrintable(gModule.ErrorString());
    }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

QString fromUnits(const char16_t* s)
{
    return s ? QString::fromUtf16(s) : QString();
}

QWidget* windowOf(std::uint32_t handle)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->internalWinId() && std::uint32_t(w->winId()) == handle)
            return w;
    return nullptr;
}

QWidget* topLevel(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

// Presses the first button of every message box the module shows, keeping its text.
class BoxWatcher final
{
public:
    BoxWatcher()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->buttons().isEmpty())
                return;
            texts << box->text();
            box->buttons().first()->click();
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

// Loads the module as the host does: a new hand-off, then ZOpLoadDll with the eight texts.
std::uint32_t load(const QString& user, const QString& credential, const QString& empresaTipo,
                   const QString& versionFecha = QStringLiteral("1.0.0;15/03/2024 10:20:30"))
{
    const ZWideStrArg handOff(QStringLiteral("entrega-de-prueba"));
    reinterpret_cast<SetParamsProc>(gParams.Resolve("SetParams"))(handOff.p);
    ZWideStrArg proto(QStringLiteral("DCOM")), dato{QString()}, server{QString()}, usuario(user),
        cred(credential), empresa(empresaTipo), arg8{QString()}, arg9(versionFecha);
    return entry<ZOpLoadDllProc>("ZOpLoadDll")(0, proto.p, dato.p, server.p, usuario.p, cred.p,
                                               empresa.p, arg8.p, arg9.p);
}

// Lets the module's requests that wait for the event loop (the termination) run.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(Entries, ServerIdentityBeforeAnyLoad)
{
    const char16_t* guid = nullptr;
    entry<void (*)(const char16_t**)>("getServerGuidNetW")(&guid);
    EXPECT_EQ(fromUnits(guid), "{29500CDF-7280-4A70-8A7A-32A2635463E7}");
    const char16_t* name = nullptr;
    entry<void (*)(const char16_t**)>("getServerNameNetW")(&name);
    EXPECT_EQ(fromUnits(name), "ZNmRiretBD.ZNmRiret");
    char16_t* token = entry<char16_t* (*)()>("getServerPublicT")();
    EXPECT_EQ(ZWideStrToQString(token), "b4e1c7a05d93f826");
    EXPECT_EQ(ZWideStrLen(token), 16u);
    ZWideStrRelease(token);
}

// An empty user still creates the objects and returns the window; the server refuses a login
// without a user, and that refusal reaches the suite's error library.
TEST(Entries, LoadWithoutUserCreatesEverythingAndReturnsTheWindow)
{
    gShown.clear();
    gCodes.clear();
    BoxWatcher boxes;
    const std::uint32_t handle = load(QString(), QString(), QStringLiteral("1C"),
                                      QStringLiteral("1.0.0;15/03/2024 10:20:30;extra"));
    QWidget* form = windowOf(handle);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), "FrmNmRiret");
    EXPECT_NE(topLevel(QStringLiteral("FrmInfoP50")), nullptr);
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_TRUE(gShown[0].startsWith("Error al iniciar sesión: ")) << qPrintable(gShown[0]);
    EXPECT_TRUE(boxes.texts.isEmpty());

    auto size = entry<CambiarTamanoProc>("CambiarTamano");
    size(600, 800);
    EXPECT_EQ(form->maximumHeight(), 582);
    EXPECT_EQ(form->maximumWidth(), 798);
    auto sizeW = entry<void (*)(const char16_t*, const char16_t*)>("CambiarTamanoW");
    sizeW(u"700", u"900");
    EXPECT_EQ(form->maximumHeight(), 682);
    EXPECT_EQ(form->maximumWidth(), 898);
    gShown.clear();
    gCodes.clear();
    sizeW(u"7x0", u"900");
    EXPECT_EQ(form->maximumHeight(), 682); // a text that is not a number changes nothing
    EXPECT_EQ(form->maximumWidth(), 898);
    ASSERT_EQ(gCodes.size(), 1u);
    EXPECT_EQ(gCodes[0], "C");
    entry<void (*)(std::int32_t)>("CambiarAltura")(5);
    EXPECT_EQ(form->maximumHeight(), 0);

    entry<ZOpUnLoadDllProc>("ZOpUnLoadDll")();
    EXPECT_EQ(windowOf(handle), nullptr);
    EXPECT_EQ(topLevel(QStringLiteral("FrmInfoP50")), nullptr);
}

// The demo users against the demo database: the program's user opens on its company; a user
// without the program's permission and a blocked user see their message, and the module then
// closes its window for the host to unload it.
TEST(Entries, DemoUsersOpenOrAreRefusedWithTheirMessage)
{
    // A company the user may see but not use this program on: the one wording of that refusal,
    // which the server answers and the batch command prints as the status bar says it.
    const QString sinPermiso =
        QStringLiteral("El usuario DEMO no tiene permiso para usar el programa ZNMRIRET en la "
                       "empresa 3. Pida el permiso al administrador de la nómina.");
    struct Case
    {
        const char* user;
        const char* empresaTipo;
        QString box;   // the message box shown, empty for none
        bool closes;   // the module ends the session
        QString shown; // what reached the error display, empty for nothing
    };
    const Case cases[] = {
        {"DEMO", "1C", QString(), false, QString()},
        // Without the program's permission anywhere, the login offers no company either.
        {"CONSULTA", "1C",
         QStringLiteral("El usuario No Tiene Permisos Para Acceder Al programa|El Usuario "
                        "\"CONSULTA\" no tiene permisos para la(s) empresa(s) del sistema."),
         true, QString()},
        {"BLOQUEO", "1C",
         QStringLiteral("Zentar\nSu usuario ha sido bloqueado por el administrador. "
                        "Comuníquese con Gestión Humana."),
         true, QString()},
        {"DEMO", "3C", QStringLiteral("El usuario No Tiene Permisos Para Acceder Al programa"),
         true, sinPermiso},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + " " + c.empresaTipo);
        gShown.clear();
        BoxWatcher boxes;
        const std::uint32_t handle = load(QString::fromLatin1(c.user), QString::fromLatin1(kClave),
                                          QString::fromLatin1(c.empresaTipo));
        QWidget* form = windowOf(handle);
        ASSERT_NE(form, nullptr);
        settle();
        EXPECT_EQ(QStringList(gShown.begin(), gShown.end()).join('|').toStdString(),
                  c.shown.toStdString());
        if (c.box.isEmpty())
            EXPECT_TRUE(boxes.texts.isEmpty()) << qPrintable(boxes.texts.join('|'));
        else
            EXPECT_EQ(boxes.texts.join('|'), c.box);
        EXPECT_EQ(form->isVisible(), !c.closes);
        if (!c.shown.isEmpty()) {
            auto* estado = form->findChild<QLabel*>(QStringLiteral("PnlHint"));
            ASSERT_NE(estado, nullptr);
            EXPECT_EQ(estado->text().toStdString(),
                      ("No se inició la sesión en el servidor: " + c.shown).toStdString());
        }
        if (!c.closes) {
            auto* empresas = form->findChild<QComboBox*>(QStringLiteral("cmbEmpresa"));
            ASSERT_NE(empresas, nullptr);
            EXPECT_EQ(empresas->count(), 3); // DEMO may run the program on 1, 2 and 5
            EXPECT_EQ(empresas->currentIndex(), 0);
            EXPECT_EQ(form->windowTitle(),
                      "GESTION ADMON. DE REC. HUMANOS - Nómina - Listado de Ingresos y Retiros");
        }
        gShown.clear();
        entry<ZOpUnLoadDllProc>("ZOpUnLoadDll")();
        settle();
        EXPECT_EQ(windowOf(handle), nullptr);
        EXPECT_TRUE(gShown.empty()) << "the close handling raised nothing";
    }
}

} // namespace
