// What the listing's benchmarks share: the process's resident memory and its peak, the
// benchmark-size demo database served in process under the listing's server names (the
// fixture's user granted company 1, the requests counted), and a session with the listing's
// data module on it.
#pragma once

#include "../../tests/listing/fixture_listado.h"
#include "listing/DNmRiret.h"
#include "platform/remote/sclientdataset.h"
#include "tools/demo-db/demogenerator.h"

#include <QFile>

#include <fstream>
#include <string>

namespace bench {

// A value of /proc/self/status in kB ("VmRSS:", "VmHWM:").
inline long rssKb(const char* clave)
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

// The process peak starts again from what it holds now (the database generation before a
// measure would otherwise stand as the peak).
inline void reiniciarPico()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The benchmark-size demo database up to June 2025, made once per process.
struct BaseBenchmark
{
    QTemporaryDir dir;
    QString archivo;
    // Seconds the generation took (0 when copied).
    double segundos = 0;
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
            segundos = GenerateDemoDatabase(o).seconds;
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

// The fixture's user logged in on a company (5 of the fixture, 1 of the benchmark database) and
// the listing's data module on that session, with the company's record open.
struct SesionListado
{
    explicit SesionListado(std::int16_t empresa) : empresa(empresa)
    {
        fixture::Conectar(con, sesion, empresa);
        dm.SetConexion(&con);
        dm.QryGnEmpre->Params().Items(0)->SetAsSmallInt(empresa);
        dm.QryGnEmpre->Open();
    }
    std::int16_t empresa;
    SDCOMConnection con;
    SesionModulo sesion;
    TDtmNmRiret dm{sesion};
};

} // namespace bench
