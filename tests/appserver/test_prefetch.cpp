// Announced opens: a provider read ahead on the session's own thread is handed to the open that
// asks for it, and only to that one; everything else reads as if nothing had been announced.
#include "fixture.h"
#include "platform/data/field.h"

namespace {
const int kSmall = int(TFieldType::ftSmallint);
const int kDate = int(TFieldType::ftDateTime);

const char* const kContracts =
    "SELECT CO.NRO_CONT, CO.FEC_INGR FROM NM_CONTR CO WHERE CO.COD_EMPR = :codempre AND "
    "CO.FEC_INGR >= :fecdesde ORDER BY CO.NRO_CONT";

QString rowsText(const Answer& a)
{
    QStringList l;
    for (const VariantArray& row : a.rows) {
        QStringList cells;
        for (const Variant& v : row)
            cells << VarToStr(v);
        l << cells.join(',');
    }
    return l.join('|');
}
} // namespace

class PrefetchTest : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        ASSERT_EQ(login("DEMO", password, 1), 0);
    }

    static VariantArray params(int company, TDateTime from = EncodeDate(2000, 1, 1))
    {
        return {param("codempre", kSmall, Variant::fromSmallInt(std::int16_t(company))),
                param("fecdesde", kDate, Variant(from))};
    }

    Variant prefetch(const QString& provider, const QString& text, const VariantArray& p,
                     int mostRows = 0)
    {
        return session->dispatch(
            Variant(VariantArray{Variant("Prefetch"), Variant(provider), Variant(text), Variant(p),
                                 Variant::fromInteger(mostRows)}));
    }
};

TEST_F(PrefetchTest, TheOpenAnnouncedGetsTheRowsAnyOpenGets)
{
    const Answer plain = open("DtsPNmRiret", kContracts, params(1));
    ASSERT_TRUE(plain.ok) << plain.message.toStdString();
    ASSERT_EQ(plain.rows.size(), 2);

    // Announced, with other opens and another provider's in between.
    EXPECT_TRUE(prefetch("DtsPNmRiret", kContracts, params(1))[0].toBool());
    EXPECT_TRUE(open("DtsPGnDpto", "").ok);
    const Answer announced = open("DtsPNmRiret", kContracts, params(1));
    ASSERT_TRUE(announced.ok) << announced.message.toStdString();
    EXPECT_EQ(rowsText(announced), rowsText(plain));
    EXPECT_EQ(announced.columns.size(), plain.columns.size());
    // Taken once: the same open again reads afresh, with the same rows.
    EXPECT_EQ(rowsText(open("DtsPNmRiret", kContracts, params(1))), rowsText(plain));
}

TEST_F(PrefetchTest, AnythingButTheOpenAnnouncedReadsAfresh)
{
    const QString all = rowsText(open("DtsPNmRiret", kContracts, params(1)));
    const QString lastOne =
        rowsText(open("DtsPNmRiret", kContracts, params(1, EncodeDate(2024, 1, 1))));
    ASSERT_NE(all, lastOne);

    struct Case
    {
        const char* name;
        VariantArray announced;
        int mostRows;
    };
    const Case cases[] = {
        // other parameters than the open's
        {"otros parámetros", params(1, EncodeDate(2024, 1, 1)), 0},
        // more rows than the client said it would take
        {"más filas que las anunciadas", params(1), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(prefetch("DtsPNmRiret", kContracts, c.announced, c.mostRows)[0].toBool());
        const Answer a = open("DtsPNmRiret", kContracts, params(1));
        ASSERT_TRUE(a.ok) << a.message.toStdString();
        EXPECT_EQ(rowsText(a), all);
    }
    // Another statement text of the same provider.
    ASSERT_TRUE(prefetch("DtsPNmRiret", kContracts, params(1))[0].toBool());
    const Answer other = open("DtsPNmRiret", QString(kContracts) + " ", params(1));
    ASSERT_TRUE(other.ok) << other.message.toStdString();
    EXPECT_EQ(rowsText(other), all);
}

TEST_F(PrefetchTest, AnnouncementsAreCheckedAsOpens)
{
    // Refused as the open is: before a login, a company without the program. A statement out of
    // a client's reach is checked when it is read: taken, and the open refused as ever.
    struct Case
    {
        const char* name;
        QString text;
        VariantArray p;
        bool logIn;
        bool taken;
    };
    const Case cases[] = {
        {"sin sesión", kContracts, params(1), false, false},
        {"empresa sin el programa", kContracts, params(3), true, false},
        {"tabla del servidor", "SELECT COD_USUA FROM SV_USUAR", {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session = std::make_unique<AppServerSession>(config);
        if (c.logIn) {
            ASSERT_EQ(login("DEMO", password, 1), 0);
        }
        const Variant announced = prefetch("DtsPNmRiret", c.text, c.p);
        const Answer a = open("DtsPNmRiret", c.text, c.p);
        EXPECT_FALSE(a.ok);
        EXPECT_FALSE(a.message.isEmpty());
        EXPECT_EQ(announced[0].toBool(), c.taken);
        if (!c.taken) {
            EXPECT_EQ(VarToStr(announced[1]), a.message);
        }
    }
}

TEST_F(PrefetchTest, ACallInBetweenLeavesTheOpenToTheSessionAsItThenStands)
{
    ASSERT_TRUE(prefetch("DtsPNmRiret", kContracts, params(12))[0].toBool());
    // Logged in again as a user without the program: nothing read before is served.
    login("SINPERM", password, 1);
    EXPECT_FALSE(session->state().served);
    const Answer a = open("DtsPNmRiret", kContracts, params(12));
    EXPECT_FALSE(a.ok);
}

TEST_F(PrefetchTest, AReadUnderWayStopsWhenDropped)
{
    // Long enough to outlast the test by far if it did not stop.
    const QString endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                            "WHERE i < 4000000000) SELECT MAX(i) FROM n";
    for (const char* how : {"llamada", "otro anuncio", "fin de la sesión"}) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(prefetch("DtsPTemporal", endless, {})[0].toBool());
        if (QString(how) == "llamada")
            EXPECT_NO_THROW(call("Set_Appserver", {Variant("TCP"), Variant("localhost")}));
        else if (QString(how) == "otro anuncio")
            ASSERT_TRUE(prefetch("DtsPNmRiret", kContracts, params(1))[0].toBool());
        else
            session = std::make_unique<AppServerSession>(config);
    }
    ASSERT_EQ(login("DEMO", password, 1), 0);
    EXPECT_EQ(open("DtsPNmRiret", kContracts, params(1)).rows.size(), 2);
}
