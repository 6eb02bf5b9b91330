// zentar-demo-db: builds the demo database of the application server.
//   zentar-demo-db [--archivo FILE] [--semilla N] [--empleados N] [--contratos N]
//                  [--hasta AAAA-MM] [--benchmark] [--reemplazar] [--postgresql]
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

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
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
        else if (s == "--ayuda" || s == "--help") {
            std::printf("zentar-demo-db [--archivo ARCHIVO] [--semilla N] [--empleados N] "
                        "[--contratos N] [--hasta AAAA-MM] [--benchmark] [--reemplazar] "
                        "[--postgresql]\n");
            return 0;
        } else {
            std::fprintf(stderr, "Opción desconocida: %s\n", qPrintable(s));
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
