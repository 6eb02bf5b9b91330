// The staff movement figures over the demo database: each month's hires and terminations
// against the standard report of that month's range, the headcount against a count of the
// contracts in force made here from the contracts themselves, the breakdowns adding up to the
// company and each cost centre's figures against its own contracts counted here, empty months,
// a company without contracts and a span before the first contract.
#include "appserver/appserversession.h"
#include "appserver/serverdatabase.h"
#include "appserver/serveridentity.h"
#include "fixture_listado.h"
#include "listing/DNmRiret.h"
#include "listing/DNmRiret_movimiento.h"
#include "listing/DNmRiret_operaciones.h"
#include "platform/core/dateformat.h"
#include "platform/core/tdatetime.h"
#include "platform/remote/endpoint.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/sclientdataset.h"
#include "platform/remote/sdcomconnection.h"
#include "platform/report/report.h"
#include "report_form/sesionmodulo.h"
#include "tools/demo-db/demogenerator.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace Op = OperacionesNmRiret;

// The generator gets this value through ZENTAR_DEMO_CLAVE and Sesion logs in as ADMIN with it, so
// both must keep using the one constant.
const char* const kClave = "clave-del-movimiento";

// Builds the text with DateToStr, so the requests and the expected messages share one date format
// instead of a literal written for one locale.
QString D(int y, int m, int d)
{
    return DateToStr(EncodeDate(y, m, d));
}

// The demo database with company 4 added, granted to ADMIN and without a single contract.
class Demo
{
public:
    // The steps depend on their order: the database file is generated, company 4 is added, the
    // contracts are read into memory, and only then are the factories registered that serve
    // sessions over that file.
    Demo()
    {
        // The variable is set just for the generation and removed right after it, so nothing that
        // runs later in the process inherits it.
        qputenv("ZENTAR_DEMO_CLAVE", kClave);
        DemoOptions o;
        o.databaseFile = dir.filePath("zentar.db");
        o.endMonth = QDate(2025, 6, 1);
        GenerateDemoDatabase(o);
        qunsetenv("ZENTAR_DEMO_CLAVE");
        {
            // The block ends this object's life before the same file is opened again through a
            // plain Qt connection below.
            ServerDatabase b(o.databaseFile, ServerDatabase::Creation::Refuse);
            b.transaction();
            b.exec("INSERT INTO GN_EMPRE (COD_EMPR, NOM_EMPR, NIT_EMPR, INI_EMPR, PAI_EMPR) "
                   "VALUES (4, 'EMPRESA SIN CONTRATOS', 900400, 'CUATRO', 1)");
            b.exec("INSERT INTO SV_USEMP (COD_USUA, COD_EMPR, TIP_USUA) VALUES ('ADMIN', 4, 'A')");
            // Copies ADMIN's permission rows of company 1 with the literal 4 in the company's
            // place. The insert names no target columns, so the select list must follow the column
            // order of SV_USPRO.
            b.exec("INSERT INTO SV_USPRO SELECT COD_USUA, COD_PROG, 4, IND_PERM, IND_CONS, "
                   "IND_INSE, IND_MODI, IND_BORR, IND_IMPR, IND_EXPO FROM SV_USPRO WHERE "
                   "COD_USUA = 'ADMIN' AND COD_EMPR = 1");
            // Other connections see company 4 only once this is committed.
            b.commit();
        }
        {
            // The handle and its query live in this inner block because Qt wants every object
            // using a connection gone before removeDatabase is called on it.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "demo-movimiento");
            db.setDatabaseName(o.databaseFile);
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            // The contracts of company 1 as they are stored, for the counts made here.
            EXPECT_TRUE(q.exec("SELECT FEC_INGR, FEC_DEJA, IND_ACTI, COD_CCOS FROM NM_CONTR "
                               "WHERE COD_EMPR = 1"));
            // Columns are read by position, in the order of the select. A null leaving date
            // becomes an empty string and then an invalid QDate, which the counts below test with
            // isValid.
            while (q.next())
                contratos.push_back({fechaGuardada(q.value(0).toString()),
                                     fechaGuardada(q.value(1).toString()), q.value(2).toString(),
                                     q.value(3).toInt()});
        }
        QSqlDatabase::removeDatabase("demo-movimiento");
        AppServerConfig c;
        c.databaseFile = o.databaseFile;
        // Registered under both the GUID and the name, so either way of asking for the server
        // reaches a session over this database. The lambda holds its own copy of the
        // configuration, which outlives the constructor, and each call makes a new session.
        for (const char16_t* k : {ServidorNmRiret::kGUID, ServidorNmRiret::kName})
            InProcessServers::registerFactory(QString::fromUtf16(k), [c] {
                return std::unique_ptr<ServerEndpoint>(std::make_unique<AppServerSession>(c));
            });
    }
    // The factories carry the path of a file inside dir, and dir is deleted after this body runs,
    // so they have to be withdrawn first.
    ~Demo()
    {
        for (const char16_t* k : {ServidorNmRiret::kGUID, ServidorNmRiret::kName})
            InProcessServers::unregisterFactory(QString::fromUtf16(k));
    }
    // Keeps the first ten characters, dropping any time part: "2024-03-15 00:00:00" gives 15 March
    // 2024. Empty or malformed text gives an invalid date.
    static QDate fechaGuardada(const QString& t)
    {
        return QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    }

    // In force at the end of day d, counted from the contracts themselves (of one cost centre
    // when given).
    int vigentes(QDate d, int centro = -1) const
    {
        int n = 0;
        // A contract marked "A" counts whatever its leaving date; another needs a valid leaving
        // date after d. One that ends on 31 March is therefore in force on the 30th but no longer
        // at the end of the 31st.
        for (const Contrato& c : contratos)
            if ((centro < 0 || c.centro == centro) && c.ingreso <= d &&
                (c.marca == QLatin1String("A") || (c.retiro.isValid() && c.retiro > d)))
                ++n;
        return n;
    }
    // Entered, or left marked "I", on or after desde and before hasta, in one cost centre.
    int ingresos(QDate desde, QDate hasta, int centro) const
    {
        int n = 0;
        // Each comparison adds 0 or 1. With hasta exclusive, adjoining spans never count an entry
        // twice: 1 January 2025 falls outside a span that ends there.
        for (const Contrato& c : contratos)
            n += c.centro == centro && c.ingreso >= desde && c.ingreso < hasta;
        return n;
    }
    // A contract with a mark other than "A" or "I" drops out of vigentes on its leaving date
    // without being counted here.
    int retiros(QDate desde, QDate hasta, int centro) const
    {
        int n = 0;
        for (const Contrato& c : contratos)
            n += c.centro == centro && c.marca == QLatin1String("I") && c.retiro.isValid() &&
                 c.retiro >= desde && c.retiro < hasta;
        return n;
    }

    // Filled by position from the query, so the field order must stay entry, leaving, mark, cost
    // centre.
    struct Contrato
    {
        QDate ingreso, retiro;
        QString marca;
        int centro = 0;
    };
    QTemporaryDir dir;
    std::vector<Contrato> contratos;
};

// One logged-in module for one company, made anew by each test, through which both the movement
// figures and the standard report are obtained.
struct Sesion
{
    explicit Sesion(std::int16_t empresa)
    {
        fixture::Conectar(con, sesion, empresa, QStringLiteral("ADMIN"),
                          QString::fromLatin1(kClave));
        dm = std::make_unique<TDtmNmRiret>(sesion);
        dm->SetConexion(&con);
        // The company parameter has to be set before the query is opened.
        dm->QryGnEmpre->Params().Items(0)->SetAsSmallInt(empresa);
        dm->QryGnEmpre->Open();
        this->empresa = empresa;
    }
    // The date may be any day of the last month wanted: 17 December with 12 months gives January
    // to December, whole.
    Op::ResultadoMovimiento movimiento(const QString& hasta, int meses = 12)
    {
        Op::SolicitudMovimiento s;
        s.empresa = empresa;
        s.hasta = hasta;
        s.meses = meses;
        return Op::Movimiento(*dm, s);
    }
    // "Ingresos:" and "Retiros:" as the standard report of the range prints them.
    std::pair<int, int> reporteEstandar(const QString& desde, const QString& hasta)
    {
        // Seleccionar loads the range into dm and PrepararReporte then builds the report on that
        // module, so the order matters and both requests carry the same dates.
        Op::SolicitudSeleccion s;
        s.empresa = empresa;
        s.desde = desde;
        s.hasta = hasta;
        EXPECT_TRUE(Op::Seleccionar(*dm, s).Ok());
        Op::SolicitudReporte r;
        r.desde = desde;
        r.hasta = hasta;
        const Op::ResultadoReporte p = Op::PrepararReporte(*dm, r);
        EXPECT_TRUE(p.Ok()) << p.motivo.toStdString();
        // A report that was not built gives -1, which no real count can equal, so the caller's
        // comparison fails without dereferencing a null pointer.
        if (!p.reporte)
            return {-1, -1};
        const PreparedReport hojas = p.reporte->prepare();
        // The totals are looked for on the last page of the report.
        const QString texto = preparedPageText(hojas.page(hojas.pageCount() - 1));
        auto total = [&](const char* rotulo) {
            // Takes the digits after the label, with or without space between: "Ingresos:   14"
            // gives 14. A label that is not found gives -1.
            const QRegularExpression re(QString::fromUtf8(rotulo) + QStringLiteral("\\s*(\\d+)"));
            const auto m = re.match(texto);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        return {total("Ingresos:"), total("Retiros:")};
    }
    // Members are destroyed in reverse order, so dm goes before the session and the connection it
    // was given.
    SDCOMConnection con;
    SesionModulo sesion;
    std::unique_ptr<TDtmNmRiret> dm;
    std::int16_t empresa = 0;
};

// The demo database is generated once and shared by the tests of the suite, which read it without
// changing it.
class MovimientoDemo : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { demo = new Demo; }
    static void TearDownTestSuite() { delete demo; }
    static Demo* demo;
};
Demo* MovimientoDemo::demo = nullptr;

// Checks 2024 month by month against sources other than the movement code, then the totals, the
// breakdowns, the chart and a 24-month request against those figures.
TEST_F(MovimientoDemo, CadaMesComoElReporteEstandarYLaPlantaContadaAparte)
{
    Sesion s(1);
    const Op::ResultadoMovimiento r = s.movimiento(D(2024, 12, 17));
    ASSERT_TRUE(r.Ok()) << r.motivo.toStdString();
    const MovimientoPersonal& m = r.figuras;
    ASSERT_EQ(m.meses.size(), 12);
    int ingresos = 0, retiros = 0;
    for (int i = 0; i < 12; ++i) {
        const MesMovimiento& mm = m.meses[i];
        SCOPED_TRACE(mm.mes.toString(Qt::ISODate).toStdString());
        ASSERT_EQ(mm.mes, QDate(2024, i + 1, 1));
        // The day before the next month's first: for February 2024 this is the 29th.
        const QDate ultimo = mm.mes.addMonths(1).addDays(-1);
        const auto [ing, ret] = s.reporteEstandar(D(2024, i + 1, 1), D(2024, i + 1, ultimo.day()));
        EXPECT_EQ(mm.ingresos, ing);
        EXPECT_EQ(mm.retiros, ret);
        // The demo data hires and loses people every month.
        EXPECT_GT(mm.ingresos, 0);
        EXPECT_GT(mm.retiros, 0);
        // A month opens with the headcount at the end of the previous day, so January 2024 starts
        // from 31 December 2023.
        EXPECT_EQ(mm.inicio, demo->vigentes(mm.mes.addDays(-1)));
        EXPECT_EQ(mm.fin, demo->vigentes(ultimo));
        EXPECT_EQ(mm.inicioAnterior, demo->vigentes(mm.mes.addYears(-1).addDays(-1)));
        // QDate moves 29 February 2024 to 28 February 2023, which is still the last day of that
        // month.
        EXPECT_EQ(mm.finAnterior, demo->vigentes(ultimo.addYears(-1)));
        // The balance needs the temporary and other exits too, since they lower the headcount
        // without being part of retiros.
        EXPECT_EQ(mm.fin,
                  mm.inicio + mm.ingresos - mm.retiros - mm.retirosTemporales - mm.otrasSalidas);
        // Retirements as a percentage of the average of opening and closing headcount: 6 with 98
        // at the start and 102 at the end give 6.0.
        EXPECT_DOUBLE_EQ(mm.rotacion, 100.0 * mm.retiros / ((mm.inicio + mm.fin) / 2.0));
        ingresos += mm.ingresos;
        retiros += mm.retiros;
    }
    EXPECT_EQ(m.total.ingresos, ingresos);
    EXPECT_EQ(m.total.retiros, retiros);
    // Hires and retirements add up over the months, but headcounts do not: the total takes the
    // opening of the first month and the closing of the last.
    EXPECT_EQ(m.total.inicio, demo->vigentes(QDate(2023, 12, 31)));
    EXPECT_EQ(m.total.fin, demo->vigentes(QDate(2024, 12, 31)));
    EXPECT_EQ(m.total.inicioAnterior, demo->vigentes(QDate(2022, 12, 31)));

    // The breakdowns add up to the company, highest turnover first.
    for (const QList<GrupoMovimiento>* grupos : {&m.centros, &m.departamentos}) {
        ASSERT_FALSE(grupos->isEmpty());
        TotalMovimiento suma;
        for (int i = 0; i < grupos->size(); ++i) {
            const GrupoMovimiento& g = (*grupos)[i];
            if (i > 0) {
                // Ties are allowed, so groups with equal turnover may come in either order.
                EXPECT_GE((*grupos)[i - 1].rotacion, g.rotacion);
            }
            // The rate comes from the group's own figures over the whole span; rates cannot be
            // added up, so suma leaves them out.
            EXPECT_DOUBLE_EQ(g.rotacion, TasaRotacion(g.retiros, g.inicio, g.fin));
            suma.ingresos += g.ingresos;
            suma.retiros += g.retiros;
            suma.inicio += g.inicio;
            suma.fin += g.fin;
            suma.ingresosAnterior += g.ingresosAnterior;
            suma.retirosAnterior += g.retirosAnterior;
            suma.inicioAnterior += g.inicioAnterior;
            suma.finAnterior += g.finAnterior;
        }
        EXPECT_EQ(suma.ingresos, m.total.ingresos);
        EXPECT_EQ(suma.retiros, m.total.retiros);
        EXPECT_EQ(suma.inicio, m.total.inicio);
        EXPECT_EQ(suma.fin, m.total.fin);
        EXPECT_EQ(suma.ingresosAnterior, m.total.ingresosAnterior);
        EXPECT_EQ(suma.retirosAnterior, m.total.retirosAnterior);
        EXPECT_EQ(suma.inicioAnterior, m.total.inicioAnterior);
        EXPECT_EQ(suma.finAnterior, m.total.finAnterior);
    }
    // Each cost centre as counted here from its own contracts, over the span [a, b) and the
    // same span a year earlier.
    auto centrosContados = [](const MovimientoPersonal& f, QDate a, QDate b) {
        // A fatal assertion needs a function returning void, and here it leaves only the lambda,
        // not the test.
        ASSERT_FALSE(f.centros.isEmpty());
        const QDate a0 = a.addYears(-1), b0 = b.addYears(-1);
        for (const GrupoMovimiento& g : f.centros) {
            SCOPED_TRACE(g.codigo);
            // The span excludes b, while vigentes counts at the end of a day, hence the day before
            // at both ends.
            EXPECT_EQ(g.inicio, demo->vigentes(a.addDays(-1), g.codigo));
            EXPECT_EQ(g.fin, demo->vigentes(b.addDays(-1), g.codigo));
            EXPECT_EQ(g.inicioAnterior, demo->vigentes(a0.addDays(-1), g.codigo));
            EXPECT_EQ(g.finAnterior, demo->vigentes(b0.addDays(-1), g.codigo));
            EXPECT_EQ(g.ingresos, demo->ingresos(a, b, g.codigo));
            EXPECT_EQ(g.retiros, demo->retiros(a, b, g.codigo));
            EXPECT_EQ(g.ingresosAnterior, demo->ingresos(a0, b0, g.codigo));
            EXPECT_EQ(g.retirosAnterior, demo->retiros(a0, b0, g.codigo));
        }
    };
    centrosContados(m, QDate(2024, 1, 1), QDate(2025, 1, 1));
    // Names come with the codes: the cost centres' and the departments' own.
    for (const GrupoMovimiento& g : m.centros)
        EXPECT_FALSE(g.nombre.isEmpty()) << g.codigo;
    // Employees without a residence and those with a country but no department are one row.
    QSet<QString> departamentos;
    for (const GrupoMovimiento& g : m.departamentos) {
        EXPECT_FALSE(g.nombre.isEmpty()) << g.codigo;
        // Two rows with the same name, even under different codes, would fail here.
        EXPECT_TRUE(!departamentos.contains(g.nombre)) << g.nombre.toStdString();
        departamentos.insert(g.nombre);
    }
    EXPECT_TRUE(departamentos.contains(QStringLiteral("Sin departamento")));

    // The report charts the same months.
    Op::SolicitudMovimiento sr;
    // The number of months is not set, and the chart's twelve categories below rely on the
    // request's default.
    sr.empresa = 1;
    sr.hasta = D(2024, 12, 17);
    const Op::ResultadoMovimiento rr = Op::PrepararMovimiento(*s.dm, sr);
    ASSERT_TRUE(rr.Ok()) << rr.motivo.toStdString();
    const PreparedReport hojas = rr.reporte->prepare();
    ASSERT_EQ(hojas.chartCount(), 1);
    const ReportChart& grafico = *hojas.chart(0);
    ASSERT_EQ(grafico.categories.size(), 12);
    EXPECT_EQ(grafico.categories.first(), NombreMesMovimiento(QDate(2024, 1, 1)));
    // The series are compared by position: hires, retirements, closing headcount.
    ASSERT_EQ(grafico.series.size(), 3u);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(grafico.series[0].values[std::size_t(i)], m.meses[i].ingresos);
        EXPECT_EQ(grafico.series[1].values[std::size_t(i)], m.meses[i].retiros);
        EXPECT_EQ(grafico.series[2].values[std::size_t(i)], m.meses[i].fin);
    }

    // 24 months end with the same twelve.
    const Op::ResultadoMovimiento r24 = s.movimiento(D(2024, 12, 1), 24);
    ASSERT_TRUE(r24.Ok()) << r24.motivo.toStdString();
    ASSERT_EQ(r24.figuras.meses.size(), 24);
    EXPECT_EQ(r24.figuras.meses.first().mes, QDate(2023, 1, 1));
    // The comparison span moves back one year, not two, so it overlaps this one: 1 January 2022 up
    // to 1 January 2024.
    centrosContados(r24.figuras, QDate(2023, 1, 1), QDate(2025, 1, 1));
    for (int i = 0; i < 12; ++i) {
        // Index 12 is January 2024 and index 0 is January 2023, so a month's previous-year figures
        // must equal those of the month twelve places earlier in the same list.
        EXPECT_EQ(r24.figuras.meses[i + 12].ingresos, m.meses[i].ingresos);
        EXPECT_EQ(r24.figuras.meses[i + 12].fin, m.meses[i].fin);
        EXPECT_EQ(r24.figuras.meses[i + 12].ingresosAnterior, r24.figuras.meses[i].ingresos);
        EXPECT_EQ(r24.figuras.meses[i + 12].retirosAnterior, r24.figuras.meses[i].retiros);
    }
}

// Covers the edges: a span mostly before the first contract, one wholly before it, a company with
// no contracts, and malformed requests.
TEST_F(MovimientoDemo, MesesVaciosEmpresaSinContratosYRangoAntesDelPrimero)
{
    Sesion s(1);
    QDate primero;
    for (const Demo::Contrato& c : demo->contratos)
        if (!primero.isValid() || c.ingreso < primero)
            primero = c.ingreso;
    // A span that ends in the month of the first contract: the months before it are zero.
    const Op::ResultadoMovimiento r = s.movimiento(D(primero.year(), primero.month(), 1));
    ASSERT_TRUE(r.Ok()) << r.motivo.toStdString();
    ASSERT_EQ(r.figuras.meses.size(), 12);
    // Stops at index 10, because the last month holds the first contract.
    for (int i = 0; i < 11; ++i) {
        const MesMovimiento& mm = r.figuras.meses[i];
        EXPECT_EQ(mm.ingresos + mm.retiros + mm.inicio + mm.fin + mm.ingresosAnterior +
                      mm.finAnterior,
                  0);
        // With nobody employed the average headcount is 0, and the rate must come out as 0 rather
        // than as a division by zero.
        EXPECT_EQ(mm.rotacion, 0);
    }
    EXPECT_GT(r.figuras.meses.last().ingresos, 0);

    // Before it: refused, naming the first contract's date.
    const QDate antes = primero.addMonths(-1);
    const Op::ResultadoMovimiento fuera = s.movimiento(D(antes.year(), antes.month(), 1));
    EXPECT_EQ(fuera.falla, Op::Falla::Entrada);
    EXPECT_TRUE(fuera.figuras.meses.isEmpty());
    EXPECT_TRUE(fuera.motivo.contains(DateToStr(QDateToDateTime(primero))))
        << fuera.motivo.toStdString();
    EXPECT_TRUE(fuera.motivo.contains(QStringLiteral("Elija una Fecha Hasta")));

    // A company without contracts: zero figures and a message, no failure.
    Sesion cuatro(4);
    const Op::ResultadoMovimiento vacia = cuatro.movimiento(D(2024, 12, 31));
    ASSERT_TRUE(vacia.Ok()) << vacia.motivo.toStdString();
    EXPECT_TRUE(vacia.figuras.sinContratos);
    // The twelve months are still listed for an empty company, while the cost centres have no
    // rows.
    EXPECT_EQ(vacia.figuras.meses.size(), 12);
    EXPECT_TRUE(vacia.figuras.centros.isEmpty());
    EXPECT_EQ(vacia.figuras.mensaje.toStdString(),
              "La empresa 4 no tiene contratos: no hay movimiento de personal que mostrar");
    // Its report: the chart empty, the message printed.
    Op::SolicitudMovimiento sv;
    sv.empresa = 4;
    sv.hasta = D(2024, 12, 31);
    const Op::ResultadoMovimiento rv = Op::PrepararMovimiento(*cuatro.dm, sv);
    ASSERT_TRUE(rv.Ok()) << rv.motivo.toStdString();
    const PreparedReport hojas = rv.reporte->prepare();
    EXPECT_TRUE(preparedPageText(hojas.page(0)).contains(vacia.figuras.mensaje));
    ASSERT_EQ(hojas.chartCount(), 1);
    // The axis keeps its twelve months even though there is nothing to plot.
    EXPECT_EQ(hojas.chart(0)->categories.size(), 12);
    // The batch's report of it is refused as an empty one, writing nothing.
    sv.exigirContratos = true;
    EXPECT_EQ(Op::PrepararMovimiento(*cuatro.dm, sv).falla, Op::Falla::SinRegistros);

    // Bad requests are the clerk's input errors.
    EXPECT_EQ(s.movimiento(QStringLiteral("31/13/2024")).falla, Op::Falla::Entrada);
    // 12 and 24 months are accepted above; 18 is refused as input.
    EXPECT_EQ(s.movimiento(D(2024, 12, 31), 18).falla, Op::Falla::Entrada);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before fonts or other GUI resources are used, so it is
    // created ahead of the tests.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
