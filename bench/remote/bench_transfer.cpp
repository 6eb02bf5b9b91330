// Speed and memory of moving a provider's answer to the module: 100,000 rows by 40 columns of
// the selection's mix (small integers, integers, floats, dates, short and long texts) written by
// a server of this process, passed as bytes through the in-process transport, and loaded into a
// remote dataset with declared fields. A second benchmark measures the wire form alone (writing
// and reading the cells, no dataset). Peak resident memory of the process is reported as the
// counter peak_rss_mb.
#include "platform/remote/remoteclientdataset.h"
#include "platform/remote/resultset.h"
#include "platform/remote/sdcomconnection.h"
#include "platform/remote/wire.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <vector>

namespace {

// Sets the size of each answer: with the 40 columns below, one result carries 4,000,000 cells.
constexpr int kRows = 100000;
const QString kServer = QStringLiteral("ZentarServer.Banco");

enum class Kind
{
    Small,
    Int,
    Float,
    Date,
    Text
};

struct Column
{
    const char* name;
    Kind kind;
    int size;
};

// Built on the first call and shared from then on. The order of the entries matters: buildResult()
// writes the cells of a row in this order, and BM_ProviderToDataSet declares the dataset's fields
// in it, so a column added here reaches both.
const std::vector<Column>& columns()
{
    static const std::vector<Column> cols = {
        {"cod_empr", Kind::Small, 0}, {"cod_empl", Kind::Float, 0}, {"nro_cont", Kind::Text, 12},
        {"cod_ccos", Kind::Small, 0}, {"fec_ingr", Kind::Date, 0},  {"fec_deja", Kind::Date, 0},
        {"cod_mdej", Kind::Text, 5},  {"tip_cont", Kind::Text, 1},  {"ind_acti", Kind::Text, 1},
        {"act_usua", Kind::Text, 8},  {"act_hora", Kind::Date, 0},  {"act_esta", Kind::Text, 1},
        {"sal_minl", Kind::Float, 0}, {"sue_basi", Kind::Float, 0}, {"COD_TNOM", Kind::Small, 0},
        {"COD_GPRO", Kind::Small, 0}, {"RMT_NIVE", Kind::Int, 0},   {"COD_NIV1", Kind::Int, 0},
        {"COD_NIV2", Kind::Int, 0},   {"COD_NIV3", Kind::Int, 0},   {"COD_NIV4", Kind::Int, 0},
        {"COD_NIV5", Kind::Int, 0},   {"COD_NIV6", Kind::Int, 0},   {"COD_NIV7", Kind::Int, 0},
        {"FEC_CONT", Kind::Date, 0},  {"nom_empl", Kind::Text, 25}, {"ape_empl", Kind::Text, 25},
        {"nom_ccos", Kind::Text, 90}, {"nom_mdej", Kind::Text, 40}, {"pai_resi", Kind::Small, 0},
        {"dto_resi", Kind::Small, 0}, {"mpi_resi", Kind::Small, 0}, {"loc_resi", Kind::Small, 0},
        {"nom_pais", Kind::Text, 30}, {"nom_dpto", Kind::Text, 30}, {"nom_mpio", Kind::Text, 30},
        {"fec_naci", Kind::Date, 0},  {"sex_empl", Kind::Text, 1},  {"sal_prom", Kind::Float, 0},
        {"ind_nomi", Kind::Text, 1},
    };
    return cols;
}

// The value depends only on the row, the column number and the column's description, so each build
// produces the same data and the runs can be compared.
Variant cell(const Column& c, int row, int col)
{
    switch (c.kind) {
    case Kind::Small:
        // The remainder keeps the value inside 16 bits: the last row, 99999, at column 39 gives
        // 100038 % 1000 = 38.
        return Variant::fromSmallInt(std::int16_t((row + col) % 1000));
    case Kind::Int:
        return Variant::fromInteger(row * 7 + col);
    case Kind::Float:
        return Variant::fromDouble(1000000.0 + row * 1.25);
    case Kind::Date:
        // Cycles through 5000 consecutive days, serial numbers 40000 to 44999, so dates repeat
        // across the rows.
        return Variant::fromDate(TDateTime(40000.0 + row % 5000));
    case Kind::Text: {
        // Texts of a realistic length: most are shorter than their column.
        QString s = QStringLiteral("ÑANDÚ %1 EMPLEADO DE PRUEBA").arg(row);
        // Cuts the text to the declared size. Row 0 gives 26 characters, so a 25-wide name loses
        // its last letter and a one-character column keeps just the first; row 99999 gives 30,
        // which exactly fills the 30-wide columns.
        return Variant::fromAnsiString(s.left(c.size));
    }
    }
    return Variant::Null();
}

QByteArray buildResult()
{
    QList<ResultColumn> cols;
    for (const Column& c : columns()) {
        // The declared type has to agree with the Variant that cell() makes for the same kind, and
        // with the field type from fieldType(). A new Kind needs a branch in all three; without
        // one here it would fall through to String.
        const VarType t = c.kind == Kind::Small   ? VarType::SmallInt
                          : c.kind == Kind::Int   ? VarType::Integer
                          : c.kind == Kind::Float ? VarType::Double
                          : c.kind == Kind::Date  ? VarType::Date
                                                  : VarType::String;
        cols.append({QString::fromLatin1(c.name), t, c.size});
    }
    ResultSetWriter w(cols);
    const auto& cs = columns();
    for (int r = 0; r < kRows; ++r) {
        w.beginRow();
        for (int i = 0; i < int(cs.size()); ++i)
            w.addCell(cell(cs[size_t(i)], r, i));
    }
    return w.finish();
}

// The provider of the benchmark answers every open with the same rows.
class BenchServer final : public ServerEndpoint
{
public:
    // The request is decoded and its content dropped, so reading it still counts in the time. The
    // rows are generated again for each request, which puts the cost of cell() and of the writer
    // inside the figure of BM_ProviderToDataSet too.
    QByteArray handle(const QByteArray& request) override
    {
        DeserializeVariant(request);
        return SerializeVariant(
            Variant(VariantArray{Variant(true), Variant::fromBinary(buildResult())}));
    }
};

TFieldType fieldType(Kind k)
{
    switch (k) {
    case Kind::Small:
        return TFieldType::ftSmallint;
    case Kind::Int:
        return TFieldType::ftInteger;
    case Kind::Float:
        return TFieldType::ftFloat;
    case Kind::Date:
        return TFieldType::ftDateTime;
    case Kind::Text:
        return TFieldType::ftFixedChar;
    }
    return TFieldType::ftUnknown;
}

double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // This is a high-water mark of the whole process and never goes down, so a benchmark that runs
    // later reports at least the peak of the earlier ones.
    return double(u.ru_maxrss) / 1024.0; // kilobytes on Linux
}

void BM_ProviderToDataSet(benchmark::State& state)
{
    // The server has to be registered under the name the connection uses before the first Open(),
    // and is taken out again at the end.
    InProcessServers::registerFactory(kServer, [] { return std::make_unique<BenchServer>(); });
    SDCOMConnection con;
    con.setServerName(kServer);
    TRemoteClientDataSet ds;
    ds.SetRemoteServer(&con);
    ds.SetProviderName(QStringLiteral("DtsPNmRiret"));
    for (const Column& c : columns())
        ds.AddField(QString::fromLatin1(c.name), fieldType(c.kind), c.size);
    for (auto _ : state) {
        // Each round starts from a closed dataset, so Open() has to fetch and load the answer
        // again.
        ds.Close();
        ds.Open();
        benchmark::DoNotOptimize(ds.RecordCount());
    }
    // Read before the final Close(), while the rows of the last round are still loaded.
    state.counters["rows"] = double(ds.RecordCount());
    state.counters["peak_rss_mb"] = peakRssMb();
    ds.Close();
    InProcessServers::unregisterFactory(kServer);
}
BENCHMARK(BM_ProviderToDataSet)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ResultSetWriteRead(benchmark::State& state)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray b = buildResult();
        bytes = b.size();
        ResultSetReader r(b);
        qint64 n = 0;
        // Walks the cells as one flat sequence, with no row structure. Counting them and passing
        // the count on keeps the compiler from dropping the loop.
        while (!r.atEnd()) {
            benchmark::DoNotOptimize(r.nextCell());
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    state.counters["bytes_mb"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["peak_rss_mb"] = peakRssMb();
}
BENCHMARK(BM_ResultSetWriteRead)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
