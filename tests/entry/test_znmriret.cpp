// The module's exported entries, called through the loaded library as the host calls them.
#include "entry/ZNmRiret.h"
#include "platform/core/widestring.h"
#include "platform/os/library.h"
#include "suite/zoperror.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TLibrary gModule;
TLibrary gErrors;
std::vector<QString> gShown;

void observe(const char16_t*, const char16_t* message, void*)
{
    gShown.push_back(message ? QString::fromUtf16(message) : QString());
}

template <typename F>
F entry(const char* name)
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
        qputenv("ZENTAR_HOME", home.path().toUtf8());
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        ASSERT_TRUE(gErrors.Load("ZOpError.dll"));
        reinterpret_cast<ZOpErrorSetObserverProc>(gErrors.Resolve("ZOpErrorSetObserver"))(
            observe, nullptr);
        ASSERT_TRUE(gModule.Load("ZNmRiret.dll")) << qPrintable(gModule.ErrorString());
    }
};
const auto* gEnv = ::testing::AddGlobalTestEnvironment(new ModuleEnvironment);

QString fromUnits(const char16_t* s)
{
    return s ? QString::fromUtf16(s) : QString();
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

QWidget* windowOf(std::uint32_t handle)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->internalWinId() && std::uint32_t(w->winId()) == handle)
            return w;
    return nullptr;
}

TEST(Entries, LoadWithoutUserCreatesEverythingAndReturnsTheWindow)
{
    struct Wide
    {
        explicit Wide(const char* s) : p(ZWideStrAlloc(QString::fromUtf8(s))) {}
        ~Wide() { ZWideStrFree(p); }
        char16_t* p;
    };
    Wide proto("DCOM"), dato(""), server(""), user(""), cred(""), empresa("1C"), arg8(""),
        arg9("1.0.0;15/03/2024 10:20:30;extra");
    const std::uint32_t handle = entry<ZOpLoadDllProc>("ZOpLoadDll")(
        0, proto.p, dato.p, server.p, user.p, cred.p, empresa.p, arg8.p, arg9.p);
    QWidget* form = windowOf(handle);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), "FrmNmRiret");

    auto size = entry<CambiarTamanoProc>("CambiarTamano");
    size(600, 800);
    EXPECT_EQ(form->maximumHeight(), 582);
    EXPECT_EQ(form->maximumWidth(), 798);
    auto sizeW = entry<void (*)(const char16_t*, const char16_t*)>("CambiarTamanoW");
    sizeW(u"700", u"900");
    EXPECT_EQ(form->maximumHeight(), 682);
    EXPECT_EQ(form->maximumWidth(), 898);
    gShown.clear();
    sizeW(u"7x0", u"900");
    EXPECT_EQ(form->maximumHeight(), 682);  // a text that is not a number changes nothing
    EXPECT_EQ(gShown.size(), 1u);
    entry<void (*)(std::int32_t)>("CambiarAltura")(5);
    EXPECT_EQ(form->maximumHeight(), 0);

    entry<ZOpUnLoadDllProc>("ZOpUnLoadDll")();
    EXPECT_EQ(windowOf(handle), nullptr);
}

} // namespace
