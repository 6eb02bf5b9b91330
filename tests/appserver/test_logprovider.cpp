// The log reader "DtsPGnDloge" of the error report: only the rows of the asked company and
// process number, only the session user's, never a company the user is not granted, whatever
// the client sends.
#include "fixture.h"
#include "platform/data/field.h"

namespace {

class LogProviderTest : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        ServerDatabase db(config.databaseFile);
        const struct
        {
            int empresa, logp;
            const char *usuario, *programa, *texto;
        } filas[] = {{1, 5, "DEMO", "ZNmRiret", "propia"},
                     {1, 5, "demo ", "OTRO", "propia de otro programa"},
                     {1, 5, "ADMIN", "ZNmRiret", "de otro usuario"},
                     {1, 6, "DEMO", "ZNmRiret", "de otro proceso"},
                     {7, 5, "DEMO", "ZNmRiret", "de una empresa sin permiso"}};
        int hilo = 0;
        for (const auto& f : filas)
            db.exec("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, RMT_THRD, "
                    "TXT_ERRO) VALUES (?, ?, ?, ?, ?, ?)",
                    {f.empresa, f.logp, f.usuario, f.programa, ++hilo, f.texto});
        ASSERT_EQ(login("DEMO", password, 1), 0);
    }

    QStringList leer(int empresa, int logp, const Variant& programa = Variant(),
                     const VariantArray& extra = {})
    {
        VariantArray p{param("PSM_COD_EMPR", int(TFieldType::ftSmallint),
                             Variant::fromSmallInt(std::int16_t(empresa))),
                       param("PIN_RMT_LOGP", int(TFieldType::ftInteger), Variant(logp)),
                       param("PST_COD_PROG", int(TFieldType::ftString), programa)};
        p.insert(p.end(), extra.begin(), extra.end());
        const Answer a = open("DtsPGnDloge", "", p);
        if (!a.ok)
            return {QStringLiteral("<error> ") + a.message};
        QStringList textos;
        for (const VariantArray& r : a.rows)
            textos << VarToStr(r[6]);
        return textos;
    }
};

} // namespace

TEST_F(LogProviderTest, SoloLasFilasDelUsuarioEmpresaYProceso)
{
    EXPECT_EQ(leer(1, 5), QStringList({"propia", "propia de otro programa"}));
    EXPECT_EQ(leer(1, 5, Variant("znmriret")), QStringList({"propia"}));
    EXPECT_EQ(leer(1, 6), QStringList({"de otro proceso"}));
    // A user parameter from the client changes nothing, nor does a text in place of the
    // statement.
    EXPECT_EQ(
        leer(1, 5, Variant(), {param("SV_COD_USUA", int(TFieldType::ftString), Variant("ADMIN"))}),
        QStringList({"propia", "propia de otro programa"}));
    EXPECT_EQ(open("DtsPGnDloge", "SELECT TXT_ERRO FROM GN_DLOGE").rows.size(), 0);
    // A company the user is not granted is refused.
    const QStringList ajena = leer(7, 5);
    ASSERT_EQ(ajena.size(), 1);
    EXPECT_TRUE(ajena[0].startsWith("<error>")) << ajena[0].toStdString();
    // Without a company nothing is read.
    const Answer sin =
        open("DtsPGnDloge", "", {param("PIN_RMT_LOGP", int(TFieldType::ftInteger), Variant(5))});
    ASSERT_TRUE(sin.ok) << sin.message.toStdString();
    EXPECT_EQ(sin.rows.size(), 0);
}
