// Errors raised from every kind of user-interface handler reach the installed display and never
// the event loop: buttons, menu entries and their shortcuts, a dialog's controls, timers, the
// platform's own components, and, through the application's last-resort net, a handler that
// was connected without a guard.
#include "platform/core/exceptions.h"
#include "platform/ui/dialogservice.h"
#include "platform/ui/errorguard.h"
#include "platform/ui/guardedapplication.h"
#include "platform/ui/zscmbcodigo.h"
#include "platform/ui/zsdbqbe.h"
#include "platform/ui/zsfecha.h"

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZENTAR_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENTAR_LEAK_CHECK 1
#endif
#endif
#ifdef ZENTAR_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Clicks a button whose handler raises past every guard. Qt's GUI and widget libraries are built
// without exception cleanups: the error unwinds through their frames and leaves behind what those
// frames held (the mouse events of the click). The net keeps the program alive at that price;
// what Qt leaves is not counted as a leak of this code.
void clickPastTheGuards(QPushButton& button)
{
#ifdef ZENTAR_LEAK_CHECK
    const __lsan::ScopedDisabler qtFramesUnwound;
#endif
    QTest::mouseClick(&button, Qt::LeftButton);
}

// Messages in the order they were raised. It is shared by all the tests, so the fixture empties it
// before each one.
QStringList gShown;

// An exception_ptr can't be read directly, so the error is thrown again here and sorted by type.
// The pointer must not be null, and the last catch turns an unknown type into "?" so that it still
// counts as shown.
void record(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        gShown << e.Message();
    } catch (const std::exception& e) {
        gShown << QString::fromLocal8Bit(e.what());
    } catch (...) {
        gShown << QStringLiteral("?");
    }
}

// The handler is global state, installed before each test and removed after it. The scripted
// dialogs are a member, so they are in place before SetUp and outlast TearDown.
class ErrorGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gShown.clear();
        ErrorGuard::SetHandler(record);
    }
    void TearDown() override { ErrorGuard::SetHandler({}); }
    ScopedScriptedDialogs dialogs_;
};

[[noreturn]] void raise(const char* what)
{
    throw Exception(QString::fromUtf8(what));
}

TEST_F(ErrorGuardTest, EveryKindOfGuardedHandlerReachesTheDisplay)
{
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* button = new QPushButton(QStringLiteral("&Botón"), &form);
    layout->addWidget(button);
    ErrorGuard::Connect(button, &QPushButton::clicked, &form, [] { raise("botón"); });
    auto* action = new QAction(QStringLiteral("Entrada"), &form);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    form.addAction(action);
    ErrorGuard::Connect(action, &QAction::triggered, &form, [](bool) { raise("menú"); });
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    // The shortcut below is matched against the active window, so the form has to be shown and
    // active before the key is sent.
    QApplication::setActiveWindow(&form);

    QTest::mouseClick(button, Qt::LeftButton);
    // The action fires twice, here directly and then through Ctrl+J, which is why "menú" is
    // expected twice.
    action->trigger();
    QTest::keyClick(&form, Qt::Key_J, Qt::ControlModifier);
    ErrorGuard::SingleShot(0, &form, [] { raise("temporizador"); });
    // Even a timer of 0 ms needs the event loop to run, and this wait runs it.
    QTest::qWait(20);

    // A control inside a modal dialog, clicked while the dialog runs.
    QDialog dialog(&form);
    auto* inside = new QPushButton(QStringLiteral("Dentro"), &dialog);
    ErrorGuard::Connect(inside, &QPushButton::clicked, &dialog, [] { raise("diálogo"); });
    // Queued before exec(), which blocks until the dialog closes. The accept() is reached only if
    // the guard keeps the error from leaving click(); otherwise exec() could not return Accepted.
    QTimer::singleShot(0, &dialog, [&] {
        inside->click();
        dialog.accept();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);

    EXPECT_EQ(gShown, QStringList({"botón", "menú", "menú", "temporizador", "diálogo"}));
}

TEST_F(ErrorGuardTest, PlatformComponentsGuardTheirOwnHandlers)
{
    QWidget form;
    TZSDBQbe qbe(&form);
    qbe.OnEjecutar = [] { raise("selección"); };
    qbe.click();
    TZsFecha fecha(&form);
    // The answer must be queued before the click that may ask for it. OnClick is still expected to
    // run after a cancel.
    dialogs_->pushCancel();
    fecha.OnClick = [] { raise("fecha"); };
    fecha.click();
    TZsCmbCodigo empresas(&form);
    empresas.Agregar(QStringLiteral("Uno"), QStringLiteral("1"));
    empresas.OnChange = [](QObject*) { raise("empresa"); };
    // Emitted by hand to stand for a user picking the first entry, index 0.
    emit empresas.activated(0);
    EXPECT_EQ(gShown, QStringList({"selección", "fecha", "empresa"}));
}

TEST_F(ErrorGuardTest, ApplicationNetCatchesWhatNoGuardCaught)
{
    QPushButton button;
    QObject::connect(&button, &QPushButton::clicked, [] { raise("sin guarda"); });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    clickPastTheGuards(button);
    EXPECT_EQ(gShown, QStringList({"sin guarda"}));
    // The application goes on: the next click is handled again.
    clickPastTheGuards(button);
    EXPECT_EQ(gShown.size(), 2);
}

TEST_F(ErrorGuardTest, AFailingDisplayNeverRaises)
{
    // The display itself throws here. Run must still return false and let neither error out, since
    // an escaping one would fail the test.
    ErrorGuard::SetHandler([](std::exception_ptr) { raise("la pantalla falla"); });
    EXPECT_FALSE(ErrorGuard::Run([] { raise("trabajo"); }));
    EXPECT_TRUE(ErrorGuard::Run([] {}));
}

TEST_F(ErrorGuardTest, WithoutADisplayTheErrorIsAPlainMessage)
{
    ErrorGuard::SetHandler({});
    // Cleared first, so the message read below can only come from this Run.
    dialogs_->clearAsked();
    EXPECT_FALSE(ErrorGuard::Run([] { raise("mensaje simple"); }));
    EXPECT_EQ(dialogs_->lastMessage(), "mensaje simple");
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is being built, so this must be
    // set earlier. It lets the tests run without a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application must be the guarded kind, as the test with the plain connect depends on its
    // net.
    GuardedApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
