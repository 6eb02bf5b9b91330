// Costs of the text conversions the listing runs per row: dates through patterns, numbers
// through patterns, general float text, reading dates back and splitting company lists.
#include "platform/core/commatext.h"
#include "platform/core/dateformat.h"
#include "platform/core/numberformat.h"

#include <benchmark/benchmark.h>

namespace {

void BM_FormatDateTimeFile(benchmark::State& state)
{
    const QString pattern = QStringLiteral("YYYYMMDD");
    double day = 40000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatDateTime(pattern, TDateTime(day)));
        // Moves to another day on each pass, so the conversion never works twice on the same date.
        day += 1;
    }
}
BENCHMARK(BM_FormatDateTimeFile);

void BM_FormatDateTimeLong(benchmark::State& state)
{
    // Mixes day and month names, quoted literals and time fields, so it takes many more pattern
    // steps than the plain YYYYMMDD case.
    const QString pattern = QStringLiteral("dddd, dd \"de\" mmmm \"de\" yyyy hh:nn:ss");
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatDateTime(pattern, TDateTime(46023.5)));
}
BENCHMARK(BM_FormatDateTimeLong);

void BM_StrToDate(benchmark::State& state)
{
    const QString text = QStringLiteral("09/04/2026");
    for (auto _ : state)
        benchmark::DoNotOptimize(StrToDate(text));
}
BENCHMARK(BM_StrToDate);

void BM_FormatFloatGrouped(benchmark::State& state)
{
    const QString pattern = QStringLiteral("#,##0.00");
    // Seven integer digits make the thousands grouping apply twice, and the third decimal forces a
    // rounding to two.
    double v = 1234567.891;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatFloat(pattern, v));
        v += 1;
    }
}
BENCHMARK(BM_FormatFloatGrouped);

void BM_FloatToStr(benchmark::State& state)
{
    // One third has no finite decimal form, so the conversion has to produce digits up to its full
    // precision; adding 1 keeps the fraction.
    double v = 1.0 / 3.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FloatToStr(v));
        v += 1;
    }
}
BENCHMARK(BM_FloatToStr);

void BM_FormatPrintf(benchmark::State& state)
{
    const QString pattern = QStringLiteral("%s%s_%s%s");
    // The inner Format runs once, outside the loop, and turns 7 into "007". The timed call
    // therefore only joins four texts, into "/wrk/SSRETIRO_007.txt".
    const QList<Variant> args{Variant("/wrk/"), Variant("SSRETIRO"),
                              Variant(Format(QStringLiteral("%.3d"), {Variant(7)})),
                              Variant(".txt")};
    for (auto _ : state)
        benchmark::DoNotOptimize(Format(pattern, args));
}
BENCHMARK(BM_FormatPrintf);

void BM_CommaTextSplit(benchmark::State& state)
{
    QStringList names;
    // Every name holds a comma and spaces, so the split has to respect the quoting: cutting ten
    // names at each comma would give twenty pieces.
    for (int i = 0; i < state.range(0); ++i)
        names << QStringLiteral("EMPRESA %1, S.A.").arg(i);
    const QString text = CommaTextJoin(names);
    for (auto _ : state)
        benchmark::DoNotOptimize(CommaTextSplit(text));
    // Reports the rate in names, not calls, so that the runs with 10 and 1000 names can be
    // compared.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CommaTextSplit)->Arg(10)->Arg(1000);

} // namespace
