// zentar-demo-db: builds the demo database of the application server.
//   zentar-demo-db [--archivo FILE] [--semilla N] [--empleados N] [--contratos N]
//                  [--hasta AAAA-MM] [--benchmark] [--reemplazar] [--postgresql]
//   zentar-demo-db --help | --version
// --postgresql also copies the same rows into the PostgreSQL database named by the connection
// text in ZENTAR_PG_ADMIN (a superuser's, "host=... user=... dbname=..."), preparing its schema,
// roles and row policies first.
// Without --archivo the database goes where the installation's AppServer.ini says. The demo
// profile goes to <root>/Version/demo-profile.ini and the users' passwords to
// <root>/Version/demo-usuarios.ini, both readable by the owner only.
#include "appserver/appserverconfig.h"
#include "demogenerator.h"
#include "pgsql/pgdemocopy.h"
#include "pgsql/pgsettings.h"
#include "platform/core/exceptions.h"
#include "platform/os/installroot.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {
const char kUso[] =
    "Uso: zentar-demo-db [opciones]\n"
    "Crea la base de datos de demostración del servidor de aplicaciones (empresas, empleados,\n"
    "contratos, usuarios y permisos) y el perfil de sesión del usuario de demostración.\n\n"
    "Opciones:\n"
    "  --archivo ARCHIVO   base de datos (por omisión la de Version/AppServer.ini)\n"
    "  --semilla N         semilla de las filas (la misma semilla da las mismas filas)\n"
    "  --empleados N       número de empleados\n"
    "  --contratos N       número de contratos\n"
    "  --hasta AAAA-MM     último mes de los contratos\n"
    "  --benchmark         la base de datos grande de las mediciones\n"
    "  --reemplazar        reemplaza una base de datos que ya existe\n"
    "  --postgresql        copia además las filas a PostgreSQL ($ZENTAR_PG_ADMIN)\n"
    "  -h, --help          muestra esta ayuda y termina\n"
    "  --version           muestra la versión y termina\n\n"
    "Vea man zentar-demo-db.\n";
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    // The help and the version answer before the installation is looked at.
    for (int i = 1; i < a.size(); ++i) {
        if (a[i] == "--ayuda" || a[i] == "--help" || a[i] == "-h") {
            std::fputs(kUso, stdout);
            return 0;
        }
        if (a[i] == "--version") {
            std::printf("zentar-demo-db %s\n", ZENTAR_VERSION);
            return 0;
        }
    }
    DemoOptions o;
    o.databaseFile = AppServerConfig::fromInstallation().databaseFile;
    o.profileFile = ZentarPath("Version/demo-profile.ini");
    o.usersFile = ZentarPath("Version/demo-usuarios.ini");
    bool benchmark = false;
    bool postgresql = false;
    bool employeesGiven = false, contractsGiven = false;
    auto value = [&](int& i) -> QString {
        if (i + 1 >= a.size()) {
            std::fprintf(stderr, "Falta el valor de %s\n", qPrintable(a[i]));
            std::exit(2);
        }
        return a[++i];
    };
    for (int i = 1; i < a.size(); ++i) {
        const QString& s = a[i];
        bool ok = true;
        if (s == "--archivo")
            o.databaseFile = value(i);
        else if (s == "--semilla")
            o.seed = value(i).toUInt(&ok);
        else if (s == "--empleados") {
            o.employees = value(i).toInt(&ok);
            employeesGiven = true;
        } else if (s == "--contratos") {
            o.contracts = value(i).toInt(&ok);
            contractsGiven = true;
        } else if (s == "--hasta") {
            o.endMonth = QDate::fromString(value(i) + "-01", "yyyy-MM-dd");
            ok = o.endMonth.isValid();
        } else if (s == "--benchmark")
            benchmark = true;
        else if (s == "--reemplazar")
            o.replace = true;
        else if (s == "--postgresql")
            postgresql = true;
        else {
            std::fprintf(stderr,
                         "zentar-demo-db: opción desconocida: %s; vea zentar-demo-db --help\n",
                         qPrintable(s));
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "Valor no válido para %s\n", qPrintable(s));
            return 2;
        }
    }
    if (benchmark) {
        DemoOptions b = BenchmarkDemoOptions(o.databaseFile);
        b.seed = o.seed;
        b.endMonth = o.endMonth;
        b.replace = o.replace;
        b.profileFile = o.profileFile;
        b.usersFile = o.usersFile;
        // Counts given on the command line stand (a larger benchmark database).
        if (employeesGiven)
            b.employees = o.employees;
        if (contractsGiven)
            b.contracts = o.contracts;
        o = b;
    }
    try {
        DemoSummary s = GenerateDemoDatabase(o);
        std::printf("Base de datos de demostración: %s\n", qPrintable(o.databaseFile));
        std::printf("Empresas: %d  Empleados: %d  Contratos: %d  Variables: %d  Tiempo: %.2f s\n",
                    s.companies, s.employees, s.contracts, s.variables, s.seconds);
        if (o.makeUsers)
            std::printf("Perfil de demostración: %s (solo lectura del propietario)\n",
                        qPrintable(o.profileFile));
        if (postgresql) {
            const PgSettings pg =
                PgSettings::fromConnectionText(qEnvironmentVariable("ZENTAR_PG_ADMIN"));
            QSqlDatabase admin = pg.open(QStringLiteral("demo-pg"));
            const qint64 rows = PgDemoCopy::copy(o.databaseFile, admin, PgSchema::Roles{});
            std::printf("PostgreSQL %s: %lld filas copiadas\n", qPrintable(pg.describe()),
                        static_cast<long long>(rows));
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
