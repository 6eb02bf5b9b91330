// The flat file of a selection of about 100,000 contracts of the benchmark-size demo database
// (company 1, standard selection of November 2023 to June 2025), in both layouts: the time of
// the run (derived fields computed as the run reaches each row, as after a fresh selection),
// the process's memory peak above what it held before, the requests the server received, and
// the progress window refreshed at most every 40 ms (as the run does), at every row, or only at
// the start and the end (the run without the window's painting).
#include "../../tests/listing/fixture_listado.h"
#include "library/UGnLibre.h"
#include "listing/DNmRiret.h"
#include "platform/core/dateformat.h"
#include "platform/db/sdatabase.h"
#include "platform/remote/sclientdataset.h"
#include "progress/UINFOP50.h"
#include "tools/demo-db/demogenerator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <climits>
#include <fstream>
#include <string>

namespace {

long rssKb(const char* clave)
{
    std::ifstream f("/proc/self/status");
    std::string k;
    long v = 0;
    while (f >> k)
        if (k == clave) {
            f >> v;
            return v;
        }
    return 0;
}

void reiniciarPico()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The benchmark-size demo database with the fixture's user granted company 1, served in
// process under the listing's server names.
struct BaseBenchmark
{
    QTemporaryDir dir;
    QString archivo;
    BaseBenchmark()
    {
        DemoOptions o = BenchmarkDemoOptions(dir.filePath(QStringLiteral("benchmark.db")));
        o.endMonth = QDate(2025, 6, 1);
        archivo = o.databaseFile;
        // ZENTAR_BENCH_BASE: a benchmark database already made by "zentar-demo-db --benchmark
        // --hasta 2025-06" is copied instead of generated again.
        const QString hecha = qEnvironmentVariable("ZENTAR_BENCH_BASE");
        if (hecha.isEmpty() || !QFile::copy(hecha, o.databaseFile) ||
            !QFile::copy(ServerDatabase::ServerFileFor(hecha),
                         ServerDatabase::ServerFileFor(o.databaseFile)))
            GenerateDemoDatabase(o);
        {
            ServerDatabase b(o.databaseFile);
            b.exec("INSERT INTO SV_USUAR (COD_USUA, NOM_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ, "
                   "CAN_FALL) VALUES (?, 'Usuario de prueba', ?, 'S', 'N', 0)",
                   {fixture::kUsuario,
                    PasswordHash::make(fixture::kClave, PasswordHash::kMinIterations)});
            b.exec("INSERT INTO SV_USEMP (COD_USUA, COD_EMPR, TIP_USUA) VALUES (?, 1, 'A')",
                   {fixture::kUsuario});
        }
        AppServerConfig c;
        c.databaseFile = o.databaseFile;
        for (const char16_t* k : {ServidorNmRiret::kGUID, ServidorNmRiret::kName})
            InProcessServers::registerFactory(QString::fromUtf16(k), [c] {
                return std::unique_ptr<ServerEndpoint>(std::make_unique<fixture::Contador>(c));
            });
    }
    ~BaseBenchmark()
    {
        for (const char16_t* k : {ServidorNmRiret::kGUID, ServidorNmRiret::kName})
            InProcessServers::unregisterFactory(QString::fromUtf16(k));
    }
    static BaseBenchmark& Una()
    {
        static BaseBenchmark b;
        return b;
    }
};

// Arg 0: 0 comma-separated, 1 fixed layout. Arg 1: the window's refresh interval in ms
// (INT_MAX: only at the start and the end).
void BM_PlanoBaseBenchmark(benchmark::State& state)
{
    BaseBenchmark& b = BaseBenchmark::Una();
    SesionModulo sesion;
    sesion.gStUsuario = fixture::kUsuario;
    sesion.gStPrograma = QStringLiteral("ZNmRiret");
    SDCOMConnection con;
    fixture::Conectar(con, sesion, 1);
    TDtmNmRiret dm(sesion);
    dm.SetConexion(&con);
    dm.QryGnEmpre->Params().Items(0)->SetAsSmallInt(1);
    dm.QryGnEmpre->Open();
    TDtmGnLibre lib;
    lib.DBGnLibre->SetDriverID(QStringLiteral("SQLITE"));
    lib.DBGnLibre->Database = b.archivo;
    TFrmInfoP50 info;
    dm.DtmGnLibre = &lib;
    dm.FrmInfoP50 = &info;
    dm.gBoCabezaCierre = state.range(0) == 1;
    dm.gStArchivoPlano = b.dir.filePath(dm.gBoCabezaCierre ? QStringLiteral("VARCAFAM.txt")
                                                           : QStringLiteral("SSRETIRO.csv"));
    const int intervalo = int(state.range(1));
    dm.gInRefrescoPlano = intervalo;
    int solicitudes = 0;
    long pico = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QString desde = DateToStr(EncodeDate(2023, 11, 1));
        QString hasta = DateToStr(EncodeDate(2025, 6, 30));
        dm.DBQbe1SetupParametros(desde, hasta, 0, 1);
        reiniciarPico();
        const long antes = rssKb("VmRSS:");
        const int inicio = fixture::Solicitudes();
        state.ResumeTiming();
        dm.GenerarPlano();
        state.PauseTiming();
        solicitudes = fixture::Solicitudes() - inicio;
        pico = std::max(pico, rssKb("VmHWM:") - antes);
        state.ResumeTiming();
    }
    state.counters["filas"] = dm.QryNmRiret->RecordCount();
    state.counters["errores"] = info.LNumeroDeErroresProducidos->text().toInt();
    state.counters["solicitudes"] = solicitudes;
    state.counters["pico_sobre_inicio_MB"] = double(pico) / 1024.0;
    state.counters["pico_proceso_MB"] = double(rssKb("VmHWM:")) / 1024.0;
    state.counters["archivo_MB"] = double(QFileInfo(dm.gStArchivoPlano).size()) / 1048576.0;
}
BENCHMARK(BM_PlanoBaseBenchmark)
    ->Args({0, 40})
    ->Args({1, 40})
    ->Args({0, INT_MAX})
    ->Args({1, INT_MAX})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
