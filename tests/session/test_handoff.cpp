// The menu's hand-off: one new text left both in the session parameter library (loaded by name)
// and in the user's registry, a different one each time; a registry that cannot take it fails
// with the registry's file named.
#include "platform/core/widestring.h"
#include "platform/os/library.h"
#include "platform/os/registry.h"
#include "session/handoff.h"
#include "suite/zopparams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class HandOff : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("ZENTAR_HOME", home.path().toLocal8Bit());
        qputenv("ZENTAR_LIB_PATH", ZENTAR_LIB_DIR);
        ASSERT_TRUE(params.Load(QStringLiteral("ZOpParams.dll")))
            << params.ErrorString().toStdString();
    }
    void TearDown() override { qunsetenv("ZENTAR_HOME"); }

    QString paramsText() const
    {
        auto get = reinterpret_cast<GetParamsProc>(params.Resolve("GetParams"));
        char16_t* t = nullptr;
        get(&t);
        const QString s = ZWideStrToQString(t);
        ZWideStrRelease(t);
        return s;
    }
    static QString registryText()
    {
        TRegistry reg;
        if (!reg.OpenKeyReadOnly(QStringLiteral("CoSymUndoAsq")))
            return QString();
        return reg.ReadString(QStringLiteral("CusVerK"));
    }

    QTemporaryDir home;
    TLibrary params;
};

TEST_F(HandOff, LeavesOneNewTextInBothPlaces)
{
    QString error;
    ASSERT_TRUE(LeaveHandOff(&error)) << error.toStdString();
    const QString first = paramsText();
    EXPECT_GE(first.size(), 16);
    EXPECT_EQ(first, registryText());

    ASSERT_TRUE(LeaveHandOff(&error)) << error.toStdString();
    const QString second = paramsText();
    EXPECT_NE(first, second);
    EXPECT_EQ(second, registryText());
}

TEST_F(HandOff, ARegistryThatCannotTakeItFails)
{
    // A file where the registry's folder should be: nothing can be written below it.
    QFile blocker(home.filePath(QStringLiteral("Registro")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(LeaveHandOff(&error));
    EXPECT_EQ(QStringLiteral("No se pudo escribir el registro del usuario ") +
                  TRegistry().FileName(),
              error);
}

} // namespace
