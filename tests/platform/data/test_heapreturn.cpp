// When the heap's free room goes back to the system: after a large dataset is dropped, at most
// once in the interval, one thread at a time, never while records are being loaded.
#include "platform/data/clientdataset.h"
#include "platform/data/heapreturn.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Returns : ::testing::Test
{
    std::int64_t now = 1000000;
    int trims = 0;
    void SetUp() override
    {
        HeapReturn::setClock([this] { return now; });
        HeapReturn::setTrim([this] { ++trims; });
    }
    void TearDown() override
    {
        HeapReturn::setTrim({});
        HeapReturn::setClock({});
    }
};

constexpr std::size_t kLarge = HeapReturn::kLargeDataset;

struct Step
{
    const char* what;
    std::int64_t afterMs; // since the step before
    std::size_t bytes;
    bool returned;
};

TEST_F(Returns, LargeDatasetsDroppedAtMostOnceAnInterval)
{
    const Step steps[] = {
        {"a small dataset keeps its room for the next", 0, kLarge - 1, false},
        {"the first large one returns", 0, kLarge, true},
        {"another at once waits for the interval", 10, 20 * kLarge, false},
        {"still inside the interval", HeapReturn::kIntervalMs - 20, kLarge, false},
        {"once the interval passed", 10, kLarge, true},
        {"a small one after it", HeapReturn::kIntervalMs, 1024, false},
        {"a large one then", 0, kLarge, true},
    };
    int expected = 0;
    for (const Step& s : steps) {
        now += s.afterMs;
        EXPECT_EQ(HeapReturn::released(s.bytes), s.returned) << s.what;
        expected += s.returned ? 1 : 0;
        EXPECT_EQ(trims, expected) << s.what;
    }
}

// A thread that drops a large dataset while another gives memory back goes on at once.
TEST_F(Returns, OneThreadAtATimeAndTheOthersDoNotWait)
{
    bool otherReturned = true;
    HeapReturn::setTrim([&] {
        ++trims;
        now += 10 * HeapReturn::kIntervalMs; // due again, were it not under way
        std::thread other([&] { otherReturned = HeapReturn::released(kLarge); });
        other.join();
    });
    EXPECT_TRUE(HeapReturn::released(kLarge));
    EXPECT_FALSE(otherReturned);
    EXPECT_EQ(trims, 1);
}

// Through a dataset: loading many records returns nothing; closing, emptying or destroying a
// large one does; a small one never.
TEST_F(Returns, DatasetsReturnWhenALargeOneIsDropped)
{
    auto filled = [](TClientDataSet& ds, int rows) {
        ds.AddField(QStringLiteral("COD_EMPL"), TFieldType::ftFloat);
        ds.AddField(QStringLiteral("NOM_EMPL"), TFieldType::ftString, 40);
        ds.CreateDataSet();
        ds.BeginLoad(rows);
        for (int r = 0; r < rows; ++r) {
            ds.LoadRow();
            ds.LoadDouble(0, r + 0.5);
            const QByteArray name = "EMPLEADO " + QByteArray::number(r);
            ds.LoadUtf8(1, name.constData(), int(name.size()));
        }
        ds.EndLoad();
    };
    constexpr int kMany = 300000;
    {
        TClientDataSet ds;
        filled(ds, kMany);
        ASSERT_GE(ds.MemoryUse(), kLarge);
        EXPECT_EQ(trims, 0) << "a load of many records";
        ds.Close();
        EXPECT_EQ(trims, 1) << "closed";
    }
    for (const bool emptied : {true, false}) {
        const char* what = emptied ? "emptied" : "destroyed";
        now += HeapReturn::kIntervalMs;
        const int before = trims;
        {
            TClientDataSet ds;
            filled(ds, kMany);
            if (emptied) {
                ds.EmptyDataSet();
                EXPECT_EQ(trims, before + 1) << what;
            }
        }
        EXPECT_EQ(trims, before + 1) << what;
    }
    now += HeapReturn::kIntervalMs;
    {
        TClientDataSet ds;
        filled(ds, 2000);
        ds.Close();
    }
    EXPECT_EQ(trims, 3) << "a small dataset closed and destroyed";
}

} // namespace
