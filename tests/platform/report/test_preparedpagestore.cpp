// The page store keeps memory bounded: pages past the budget go to its file and come back
// byte for byte; copies share the file without seeing each other's replaced pages; a long
// prepared report keeps most of its pages out of memory and still saves, opens and shows any
// page.
#include "platform/report/preparedpagestore.h"
#include "reporttestsupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray pageBytes(int i)
{
    QByteArray b(100 * 1024 + i, char('a' + i % 26));
    b.prepend(QByteArray::number(i));
    return b;
}

TEST(PreparedPageStore, PagesPastTheBudgetComeBackFromTheFile)
{
    PreparedPageStore store;
    const int n = 160; // about 16 MB
    for (int i = 0; i < n; ++i)
        store.append(pageBytes(i));
    ASSERT_EQ(store.size(), n);
    EXPECT_LE(store.memoryBytes(), PreparedPageStore::kMemoryBudget);
    EXPECT_GT(store.totalBytes(), 3 * PreparedPageStore::kMemoryBudget);
    for (int i : {0, 1, 39, 40, 41, 119, 57})
        EXPECT_EQ(store.at(i), pageBytes(i)) << i;
    EXPECT_TRUE(store.at(-1).isEmpty());
    EXPECT_TRUE(store.at(n).isEmpty());

    PreparedPageStore copy = store;
    copy.replace(100, "nueva");
    copy.replace(0, "primera");
    EXPECT_EQ(copy.at(100), "nueva");
    EXPECT_EQ(copy.at(0), "primera");
    EXPECT_EQ(store.at(100), pageBytes(100));
    EXPECT_EQ(store.at(0), pageBytes(0));
    store.clear();
    EXPECT_EQ(store.size(), 0);
    EXPECT_EQ(copy.at(101), pageBytes(101)); // the copy keeps the shared file
}

TEST(PreparedPageStore, LongReportKeepsMostPagesOutOfMemory)
{
    ensureApp();
    ReportLoadError err;
    Report r(loadReportTemplate(groupedTemplate(), err));
    ASSERT_TRUE(err.ok());
    auto src = groupedSource(80000);
    r.setDataSource("Cds", src.get());
    PreparedReport out = r.prepare();
    ASSERT_GT(out.pageCount(), 1000);
    EXPECT_GT(out.encodedBytes(), out.encodedBytesInMemory() * 2);
    EXPECT_LE(out.encodedBytesInMemory(), PreparedPageStore::kMemoryBudget);
    const int last = out.pageCount() - 1;
    EXPECT_TRUE(preparedPageText(out.page(last)).contains("Total General"));
    EXPECT_TRUE(preparedPageText(out.page(last / 2))
                    .contains(QStringLiteral("Página: %1").arg(last / 2 + 1)));

    QTemporaryDir dir;
    out.save(dir.filePath("largo.zrp"));
    PreparedReport back;
    back.load(dir.filePath("largo.zrp"));
    ASSERT_EQ(back.pageCount(), out.pageCount());
    for (int p : {0, last / 3, last})
        EXPECT_EQ(preparedPageText(back.page(p)), preparedPageText(out.page(p))) << p;
}

} // namespace
