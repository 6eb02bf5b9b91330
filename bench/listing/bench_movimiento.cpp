// The staff movement on the benchmark-size demo database (company 1: 400,000 contracts): the
// figures of 24 months with both breakdowns (and of 12 months without them) from the request to
// the figures on the client, on SQLite through the embedded server and, with ZENTAR_PG_TEST set
// (scripts/pg-private.sh), on PostgreSQL through the server's PostgreSQL session over a copy of
// the same rows; and the "Movimiento" view redrawn once the figures are in (a new company's or
// span's figures shown, and another month marked). ZENTAR_BENCH_BASE names a benchmark database
// already made by "zentar-demo-db --benchmark --hasta 2025-06", copied instead of generated.
#include "base_benchmark.h"
#include "listing/DNmRiret_operaciones.h"
#include "listing/UNmRiret_movimiento.h"
#include "pgsql/pgdemocopy.h"
#include "pgsql/pgserversession.h"
#include "pgsql/pgsettings.h"
#include "platform/core/dateformat.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

namespace {

namespace Op = OperacionesNmRiret;
using bench::BaseBenchmark;

Op::ResultadoMovimiento movimiento(bench::SesionListado& s, int meses, bool desgloses)
{
    Op::SolicitudMovimiento q;
    q.empresa = 1;
    q.hasta = DateToStr(EncodeDate(2025, 6, 30));
    q.meses = meses;
    q.desgloses = desgloses;
    return Op::Movimiento(s.dm, q);
}

void medir(benchmark::State& state, bench::SesionListado& s, int meses, bool desgloses)
{
    for (auto _ : state) {
        const Op::ResultadoMovimiento r = movimiento(s, meses, desgloses);
        if (!r.Ok()) {
            state.SkipWithError(r.motivo.toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(r.figuras.total.fin);
        state.counters["centros"] = double(r.figuras.centros.size());
        state.counters["departamentos"] = double(r.figuras.departamentos.size());
        state.counters["planta_final"] = r.figuras.total.fin;
    }
}

void BM_MovimientoSqlite(benchmark::State& state)
{
    BaseBenchmark::Una();
    bench::SesionListado s(1);
    medir(state, s, int(state.range(0)), state.range(1) != 0);
}
BENCHMARK(BM_MovimientoSqlite)
    ->Args({24, 1})
    ->Args({12, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The benchmark rows copied once to a database of the private PostgreSQL cluster, served in
// process by the server's PostgreSQL session under the listing's server names.
struct BasePg
{
    PgSettings admin, server;
    QString name;
    bool ok = false;
    BasePg()
    {
        const QString text = qEnvironmentVariable("ZENTAR_PG_TEST");
        if (text.isEmpty())
            return;
        BaseBenchmark& b = BaseBenchmark::Una();
        admin = PgSettings::fromConnectionText(text);
        name = QStringLiteral("zentar_bench_mov_%1").arg(QCoreApplication::applicationPid());
        {
            QSqlDatabase a = admin.open(QStringLiteral("bench-admin"));
            QSqlQuery(a).exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
            QSqlQuery(a).exec(QStringLiteral("CREATE DATABASE %1").arg(name));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
        PgSettings onCopy = admin;
        onCopy.database = name;
        {
            QSqlDatabase pg = onCopy.open(QStringLiteral("bench-copia"));
            PgDemoCopy::copy(b.archivo, pg, PgSchema::Roles{});
            // As autovacuum leaves a database that has settled: the visibility map set, so that
            // the period indexes answer without visiting the rows.
            QSqlQuery(pg).exec(QStringLiteral("VACUUM ANALYZE"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-copia"));
        server = onCopy;
        server.user = QStringLiteral("zentar_servidor");
        server.password.clear();
        AppServerConfig c;
        c.databaseFile = b.archivo;
        const PgSettings ps = server;
        for (const char16_t* k : {ServidorNmRiret::kGUID, ServidorNmRiret::kName}) {
            InProcessServers::unregisterFactory(QString::fromUtf16(k));
            InProcessServers::registerFactory(QString::fromUtf16(k), [c, ps] {
                return std::unique_ptr<ServerEndpoint>(PgServerSession::open(c, ps));
            });
        }
        ok = true;
    }
    static BasePg& Una()
    {
        static BasePg b;
        return b;
    }
};

void BM_MovimientoPostgreSql(benchmark::State& state)
{
    if (!BasePg::Una().ok) {
        state.SkipWithError("ZENTAR_PG_TEST no está definido (scripts/pg-private.sh lo define)");
        return;
    }
    bench::SesionListado s(1);
    if (s.sesion.gStMotor != QLatin1String("PG")) {
        state.SkipWithError("la sesión no quedó sobre PostgreSQL");
        return;
    }
    medir(state, s, int(state.range(0)), state.range(1) != 0);
}
BENCHMARK(BM_MovimientoPostgreSql)
    ->Args({24, 1})
    ->Args({12, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The view once the figures are in: the figures of another span shown (chart and both tables)
// and painted, or another month marked and painted.
void BM_VistaRedibujada(benchmark::State& state)
{
    BaseBenchmark::Una();
    bench::SesionListado s(1);
    const Op::ResultadoMovimiento r = movimiento(s, 24, true);
    if (!r.Ok()) {
        state.SkipWithError(r.motivo.toStdString().c_str());
        return;
    }
    TFrmMovimiento v;
    v.resize(1200, 800);
    v.show();
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        const QDate mes = r.figuras.meses[i++ % r.figuras.meses.size()].mes;
        if (state.range(0))
            v.Mostrar(r.figuras, mes);
        else
            v.Marcar(mes);
        benchmark::DoNotOptimize(v.grab());
    }
}
BENCHMARK(BM_VistaRedibujada)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
