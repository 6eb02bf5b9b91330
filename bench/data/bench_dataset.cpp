// Figures of the in-memory dataset: loading a selection-sized dataset (100,000 records of 40
// fields of the selection's mix) with its time and peak memory, and the cost of a keyed search
// and of an exact Locate over 100,000 records.
#include "platform/data/clientdataset.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Shared by every benchmark here. The key arithmetic of KeyedFixture depends on it: up to 100,000
// records, the three parts of the key are unique together.
constexpr int kRows = 100000;

// Peak resident memory of the process in MB (VmHWM), 0 when it cannot be read.
double peakRssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The line gives the figure in kB after the label: "VmHWM: 204800 kB" is cut to "204800
        // kB", then to 204800, and divided by 1024 gives 200 MB. The mark belongs to the whole
        // process and does not fall when memory is freed, so it includes whatever ran earlier.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

// Two parallel lists: entry i of each describes field i, so they must grow together. A size of 0
// goes with the types that are not text.
struct Layout
{
    std::vector<TFieldType> types;
    std::vector<int> sizes;
};

// 4 small integers, 8 integers, 8 doubles, 6 dates and 14 fixed texts of 1 to 80 characters.
Layout selectionLayout()
{
    Layout l;
    for (int i = 0; i < 4; ++i) {
        l.types.push_back(TFieldType::ftSmallint);
        l.sizes.push_back(0);
    }
    for (int i = 0; i < 8; ++i) {
        l.types.push_back(TFieldType::ftInteger);
        l.sizes.push_back(0);
    }
    for (int i = 0; i < 8; ++i) {
        l.types.push_back(TFieldType::ftFloat);
        l.sizes.push_back(0);
    }
    for (int i = 0; i < 6; ++i) {
        l.types.push_back(TFieldType::ftDateTime);
        l.sizes.push_back(0);
    }
    for (int size : {1, 1, 1, 5, 8, 8, 10, 12, 20, 25, 25, 30, 40, 80}) {
        l.types.push_back(TFieldType::ftFixedChar);
        l.sizes.push_back(size);
    }
    return l;
}

// Names the fields F0, F1 and so on in layout order, which makes the field number used by load
// equal to the layout index.
void declare(TDataSet& ds, const Layout& l)
{
    for (std::size_t i = 0; i < l.types.size(); ++i)
        ds.AddField(QStringLiteral("F%1").arg(i), l.types[i], l.sizes[i]);
}

// Texts padded to their size, as fixed-width columns arrive.
std::vector<std::vector<QString>> sampleTexts(const Layout& l)
{
    std::vector<std::vector<QString>> out(l.types.size());
    for (std::size_t i = 0; i < l.types.size(); ++i) {
        if (l.types[i] != TFieldType::ftFixedChar)
            continue;
        // Prepares 64 texts per text field ahead of time, so that load does not spend its time
        // building strings. Other fields keep an empty list, which load does not read.
        for (int k = 0; k < 64; ++k) {
            QString s = QStringLiteral("Nómina %1 ").arg(k * 7919 + int(i));
            // The last argument also cuts texts that are too long, so each ends at exactly the
            // field's size: size 1 keeps just "N", size 5 keeps "Nómin", and longer fields are
            // filled with blanks.
            out[i].push_back(s.leftJustified(l.sizes[i], u' ', true));
        }
    }
    return out;
}

void load(TDataSet& ds, const Layout& l, const std::vector<std::vector<QString>>& texts)
{
    // Rows are written between BeginLoad and EndLoad, each opened by LoadRow before its fields are
    // set by number.
    ds.BeginLoad(kRows);
    const int n = int(l.types.size());
    for (int r = 0; r < kRows; ++r) {
        ds.LoadRow();
        for (int f = 0; f < n; ++f) {
            switch (l.types[std::size_t(f)]) {
            case TFieldType::ftSmallint:
                // The remainder keeps the value at 29999 or less, within a signed 16-bit integer,
                // although r goes up to 99999.
                ds.LoadInt(f, (r + f) % 30000);
                break;
            case TFieldType::ftInteger:
                ds.LoadInt(f, std::int64_t(r) * 31 + f);
                break;
            case TFieldType::ftFloat:
                ds.LoadDouble(f, r * 1.5 + f);
                break;
            case TFieldType::ftDateTime:
                ds.LoadDate(f, TDateTime(40000.0 + (r % 5000)));
                break;
            default:
                // The shift by f makes neighbouring text fields use different entries in the same
                // row, and the remainder matches the 64 texts prepared for each field.
                ds.LoadString(f, texts[std::size_t(f)][std::size_t((r + f) % 64)]);
                break;
            }
        }
    }
    ds.EndLoad();
}

// Fills itself when opened: the constructor declares the fields and Open reaches OpenCursor, which
// loads the rows. The layout and texts are held by reference, so both must outlive the dataset.
class LoadedDataSet final : public TDataSet
{
public:
    LoadedDataSet(const Layout& l, const std::vector<std::vector<QString>>& t) : l_(l), t_(t)
    {
        declare(*this, l);
    }

protected:
    void OpenCursor() override { load(*this, l_, t_); }

private:
    const Layout& l_;
    const std::vector<std::vector<QString>>& t_;
};

void BM_Load100kBy40(benchmark::State& state)
{
    const Layout l = selectionLayout();
    const auto texts = sampleTexts(l);
    double dataMb = 0.0;
    for (auto _ : state) {
        // A new dataset per iteration, so the time covers declaring, loading and destroying it,
        // and two loaded copies are never alive at once. The layout and texts are built outside
        // the loop and are not timed.
        LoadedDataSet ds(l, texts);
        ds.Open();
        benchmark::DoNotOptimize(ds.RecordCount());
        // Read while the dataset is still alive; the counter shows the value of the last
        // iteration.
        dataMb = double(ds.MemoryUse()) / (1024.0 * 1024.0);
    }
    state.counters["rows"] = kRows;
    state.counters["fields"] = double(l.types.size());
    state.counters["data_MB"] = dataMb;
    state.counters["peak_rss_MB"] = peakRssMb();
}
BENCHMARK(BM_Load100kBy40)->Unit(benchmark::kMillisecond)->Iterations(3);

// The summary's index: department, municipality, cost centre, unique together.
struct KeyedFixture
{
    TClientDataSet ds;
    std::vector<VariantArray> keys;

    KeyedFixture()
    {
        ds.AddField(QStringLiteral("COD_DPTO"), TFieldType::ftSmallint);
        ds.AddField(QStringLiteral("COD_MPIO"), TFieldType::ftSmallint);
        ds.AddField(QStringLiteral("COD_CCOS"), TFieldType::ftSmallint);
        ds.AddField(QStringLiteral("cod_empl"), TFieldType::ftFloat);
        ds.AddField(QStringLiteral("NOM_CCOS"), TFieldType::ftString, 90);
        ds.Open();
        ds.BeginLoad(kRows);
        // A fixed seed, so that repeated runs of the same build use the same record order and the
        // same search keys.
        std::mt19937 rng(7);
        std::vector<int> perm(kRows);
        for (int i = 0; i < kRows; ++i)
            perm[std::size_t(i)] = i;
        // Shuffles the numbers 0 to 99999, so the records are not loaded in key order and the
        // index has real ordering to do.
        std::shuffle(perm.begin(), perm.end(), rng);
        for (int i = 0; i < kRows; ++i) {
            const int v = perm[std::size_t(i)];
            ds.LoadRow();
            // Splits v into the three key parts: 12345 gives 12, 34 and 5. Put back together they
            // return v, so no two records share a key. cod_empl gets 10,000,000 + v, also unique,
            // and stays outside the index.
            ds.LoadInt(0, v / 1000);
            ds.LoadInt(1, (v / 10) % 100);
            ds.LoadInt(2, v % 10);
            ds.LoadDouble(3, 1.0e7 + v);
            ds.LoadString(4, QStringLiteral("Centro %1").arg(v));
        }
        ds.EndLoad();
        ds.SetIndexFieldNames(QStringLiteral("COD_DPTO;COD_MPIO;COD_CCOS"));
        for (int i = 0; i < 4096; ++i) {
            // Any v below kRows was loaded, so every key prepared here exists and FindKey is
            // measured on hits.
            const int v = int(rng() % kRows);
            keys.push_back({Variant(std::int16_t(v / 1000)), Variant(std::int16_t((v / 10) % 100)),
                            Variant(std::int16_t(v % 10))});
        }
    }
};

void BM_FindKey100k(benchmark::State& state)
{
    // Static, so the costly fixture is built once even if the library calls this function several
    // times while it settles the iteration count.
    static KeyedFixture fx;
    std::size_t i = 0;
    for (auto _ : state) {
        // 4096 keys are a power of two, so the mask with 4095 wraps the index around without a
        // division.
        const bool found = fx.ds.FindKey(fx.keys[i++ & 4095]);
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_FindKey100k)->Unit(benchmark::kNanosecond);

// Exact Locate on fields outside the index (the lookups of the derived fields).
void BM_Locate100k(benchmark::State& state)
{
    static KeyedFixture fx;
    std::mt19937 rng(11);
    std::vector<Variant> empl;
    // Same formula as cod_empl in the fixture, so each value searched for exists in exactly one
    // record.
    for (int i = 0; i < 4096; ++i)
        empl.push_back(Variant(1.0e7 + double(rng() % kRows)));
    std::size_t i = 0;
    for (auto _ : state) {
        const bool found = fx.ds.Locate(QStringLiteral("cod_empl"), empl[i++ & 4095]);
        benchmark::DoNotOptimize(found);
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_Locate100k)->Unit(benchmark::kNanosecond);

} // namespace
