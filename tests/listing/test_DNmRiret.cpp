// The listing data module over the fixture server: the three statement variants and the rows
// each selects, the range check, derived fields, company lookups, the company-condition rule,
// the period counts, the record-count caption and the audit stamps.
#include "fixture_listado.h"
#include "listing/DNmRiret.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/remote/sclientdataset.h"

#include <QApplication>
#include <QLabel>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using fixture::D;

struct Listado
{
    explicit Listado(std::int16_t empresa, int extra = 0) : base(extra)
    {
        fixture::Conectar(con, sesion, empresa);
        dm.SetConexion(&con);
        dm.QryGnEmpre->Params().Items(0)->SetAsSmallInt(empresa);
        dm.QryGnEmpre->Open();
    }
    QSet<QString> contratos()
    {
        QSet<QString> s;
        auto& q = *dm.QryNmRiret;
        const int f = q.FieldByName("nro_cont")->Index();
        for (int r = 0; r < q.RecordCount(); ++r)
            s.insert(q.ValueAt(r, f).toString().trimmed());
        return s;
    }
    QString valor(const QString& nro, const char* campo)
    {
        auto& q = *dm.QryNmRiret;
        EXPECT_TRUE(q.Locate("nro_cont", Variant(nro)));
        return q.FieldByName(campo)->AsString();
    }
    fixture::Base base;
    SDCOMConnection con;
    SesionModulo sesion;
    TDtmNmRiret dm{sesion};
};

struct CasoVariante
{
    const char* nombre;
    std::int16_t empresa;
    int tipo;
    QString desde, hasta;
    QSet<QString> esperados;
    const char* linea5; // first condition line
};

TEST(SeleccionListado, CadaVarianteSeleccionaSusContratos)
{
    const CasoVariante casos[] = {
        // C4 ended in the range but is still "A": not a termination of the standard listing.
        {"estandar",
         1,
         0,
         D(2024, 3, 1),
         D(2024, 3, 31),
         {"C1", "C2", "C3", "C7", "C8"},
         "WHERE CO.COD_EMPR = PA.COD_EMPR AND ((fec_ingr >= :fecdesde  and CO.fec_ingr <= "
         ":fechasta) or"},
        // Staff on the books: C4 (in force) counts, C5 (started after the range) does not.
        {"division",
         1,
         1,
         D(2024, 3, 1),
         D(2024, 3, 31),
         {"C1", "C2", "C3", "C4", "C7", "C8"},
         " WHERE CO.COD_EMPR = PA.COD_EMPR AND ((CO.fec_ingr <= :fechasta and CO.IND_ACTI = "
         "'A') or"},
        // Country 6 with December: January of the next year is the following month; D5 ended
        // before the range with "I", D3 starts in February.
        {"pais 6",
         5,
         1,
         D(2024, 12, 1),
         D(2024, 12, 31),
         {"D1", "D2", "D4", "D6", "D7"},
         "WHERE CO.COD_EMPR = PA.COD_EMPR AND ((fec_ingr >= :fecdesde  and fec_ingr <= "
         ":fechasta) or"},
    };
    for (const CasoVariante& c : casos) {
        SCOPED_TRACE(c.nombre);
        Listado l(c.empresa);
        QString desde = c.desde, hasta = c.hasta;
        l.dm.DBQbe1SetupParametros(desde, hasta, c.tipo, c.empresa);
        EXPECT_EQ(l.contratos(), c.esperados);
        const QStringList lineas = l.dm.QryNmRiret->CommandText().split('\n');
        EXPECT_EQ(lineas.value(3), "FROM NM_PARAM PA, NM_CONTR CO");
        EXPECT_EQ(lineas.value(4), QString::fromUtf8(c.linea5));
        EXPECT_EQ(lineas.last(), "and PA.cod_empr = :codempre");
        EXPECT_EQ(l.dm.QryNmRiret->ParamByName("codempre")->DataType(), TFieldType::ftSmallint);
        if (c.empresa == 5) {
            EXPECT_EQ(l.dm.QryNmRiret->ParamByName("fecdesde1")->AsDateTime(),
                      EncodeDate(2025, 1, 1));
            EXPECT_EQ(l.dm.QryNmRiret->ParamByName("fechasta1")->AsDateTime(),
                      EncodeDate(2025, 1, 31));
        } else {
            EXPECT_EQ(l.dm.QryNmRiret->Params().FindParam("fecdesde1"), nullptr);
        }
    }
}

TEST(SeleccionListado, RangoInvertidoNoAbreYVacioEsCero)
{
    Listado l(1);
    QString desde = D(2024, 3, 1), hasta = D(2024, 3, 31);
    l.dm.DBQbe1SetupParametros(desde, hasta, 0, 1);
    const QString antes = l.dm.QryNmRiret->CommandText();
    QString d2 = D(2024, 4, 1), h2 = D(2024, 3, 31);
    try {
        l.dm.DBQbe1SetupParametros(d2, h2, 1, 1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Fecha Desde debe ser menor o igual que Fecha Hasta");
    }
    EXPECT_TRUE(l.dm.QryNmRiret->Active());
    EXPECT_EQ(l.dm.QryNmRiret->CommandText(), antes);
    // Equal dates are accepted; an empty box makes both the zero date.
    QString e1 = D(2024, 3, 31), e2 = D(2024, 3, 31);
    l.dm.DBQbe1SetupParametros(e1, e2, 0, 1);
    EXPECT_EQ(l.contratos(), (QSet<QString>{"C2", "C3"}));
    QString v1, v2 = D(2024, 3, 31);
    l.dm.DBQbe1SetupParametros(v1, v2, 0, 1);
    EXPECT_EQ(v1, "0");
    EXPECT_EQ(v2, "0");
    EXPECT_EQ(l.dm.QryNmRiret->ParamByName("fechasta")->AsDateTime(), TDateTime(0.0));
}

TEST(CamposDerivados, EmpleadoResidenciaCentroYMotivo)
{
    Listado l(1);
    QString desde = D(2024, 3, 1), hasta = D(2024, 3, 31);
    l.dm.DBQbe1SetupParametros(desde, hasta, 0, 1);
    // The first field holds the surnames and says so; the second the given names.
    EXPECT_EQ(l.dm.QryNmRiret->FieldByName("DtfNomEmple")->DisplayLabel(), "Apellidos Empleado");
    EXPECT_EQ(l.dm.QryNmRiret->FieldByName("DTfApeEmpl")->DisplayLabel(), "Nombres Empleado");
    EXPECT_EQ(l.valor("C1", "DtfNomEmple"), "PEREZ GOMEZ");
    EXPECT_EQ(l.valor("C1", "DTfApeEmpl"), "ANA");
    EXPECT_EQ(l.valor("C1", "DtfNOM_DTORE"), "ANTIOQUIA");
    EXPECT_EQ(l.valor("C1", "DtfNOM_MPIRE"), "MEDELLIN");
    EXPECT_EQ(l.valor("C1", "DtfNmbCentroCosto"), "ADMINISTRACION");
    EXPECT_EQ(l.valor("C2", "DtfNmbCentroCosto"), "VENTAS");
    // Department known, municipality missing.
    EXPECT_EQ(l.valor("C3", "DtfNOM_DTORE"), "ATLANTICO");
    EXPECT_EQ(l.valor("C3", "DtfNOM_MPIRE"), "");
    EXPECT_EQ(l.valor("C3", "DtfNmbMovDeja"), "RENUNCIA VOLUNTARIA");
    // Missing employee: names and residence empty, cost centre and reason present.
    EXPECT_EQ(l.valor("C7", "DtfNomEmple"), "");
    EXPECT_TRUE(l.dm.QryNmRiret->FieldByName("DtfPAI_RESI")->IsNull());
    EXPECT_EQ(l.valor("C7", "DtfNmbCentroCosto"), "ADMINISTRACION");
    EXPECT_EQ(l.valor("C7", "DtfNmbMovDeja"), "RENUNCIA VOLUNTARIA");
    // Empty residence: codes 0, names empty; an unknown cost centre leaves its name empty.
    EXPECT_EQ(l.valor("C8", "DtfNomEmple"), "RUIZ");
    EXPECT_EQ(l.dm.QryNmRiret->FieldByName("DtfPAI_RESI")->AsSmallInt(), 0);
    EXPECT_FALSE(l.dm.QryNmRiret->FieldByName("DtfDTO_RESI")->IsNull());
    EXPECT_EQ(l.dm.QryNmRiret->FieldByName("DtfLOC_RESI")->AsSmallInt(), 0);
    EXPECT_EQ(l.valor("C8", "DtfNOM_DTORE"), "");
    EXPECT_EQ(l.valor("C8", "DtfNOM_MPIRE"), "");
    EXPECT_EQ(l.valor("C8", "DtfNmbCentroCosto"), "");
    EXPECT_EQ(l.valor("C8", "DtfNOM_PAIRE"), "");
}

TEST(CamposDerivados, BusquedasUnaVezPorEmpresaYEmpresaCero)
{
    Listado l(1);
    QString desde = D(2024, 3, 1), hasta = D(2024, 3, 31);
    const int antes = fixture::Solicitudes();
    l.dm.DBQbe1SetupParametros(desde, hasta, 1, 1);
    auto& q = *l.dm.QryNmRiret;
    const int f = q.FieldByName("DtfNmbCentroCosto")->Index();
    for (int r = 0; r < q.RecordCount(); ++r)
        q.ValueAt(r, f);
    // The selection, three lookups and the two division lists, whatever the number of rows.
    EXPECT_EQ(fixture::Solicitudes() - antes, 6);
    EXPECT_EQ(l.dm.QryBiEmple->ParamByName("cod_empr")->AsSmallInt(), 1);

    // Company 0: the lookups hold every company's rows; the centre matches on company 0.
    l.dm.QryBiEmple->Close();
    l.dm.QryGnCcost->Close();
    l.dm.QryNmMdeja->Close();
    l.sesion.gSmEmpresaActual = 0;
    l.dm.DBQbe1SetupParametros(desde, hasta, 1, 1);
    EXPECT_EQ(l.valor("C1", "DtfNomEmple"), "PEREZ GOMEZ");
    EXPECT_EQ(l.valor("C1", "DtfNmbCentroCosto"), "CENTRO GENERAL");
    EXPECT_EQ(l.valor("C3", "DtfNmbMovDeja"), "");
    EXPECT_EQ(l.dm.QryBiEmple->RecordCount(), 14);
    EXPECT_EQ(l.dm.QryBiEmple->CommandText().trimmed(),
              "select   cod_empr,cod_empl, nom_empl, ape_empl, fec_naci, sex_empl,pai_resi, "
              "dto_resi, mpi_resi, loc_resi\nfrom     bi_emple");
}

// The employees' lookup reads the employees of the selection, not every employee of the
// company; a selection of another range reads its own, and the names stay right.
TEST(CamposDerivados, EmpleadosDeLaSeleccionSolamente)
{
    Listado l(1);
    const auto empleadosSeleccion = [&l] {
        QSet<qint64> codigos;
        auto& q = *l.dm.QryNmRiret;
        const int f = q.FieldByName("cod_empl")->Index();
        for (int r = 0; r < q.RecordCount(); ++r)
            codigos.insert(q.ValueAt(r, f).toInt64());
        return codigos;
    };
    const auto empleadosBusqueda = [&l] {
        QSet<qint64> codigos;
        auto& e = *l.dm.QryBiEmple;
        const int f = e.FieldByName("cod_empl")->Index();
        for (int r = 0; r < e.RecordCount(); ++r)
            codigos.insert(e.ValueAt(r, f).toInt64());
        return codigos;
    };
    // On SQLite the lookup names the selection's employees by their codes; on another engine
    // it runs the selection's condition again. Opened again for the same selection, the same.
    EXPECT_EQ(l.sesion.gStMotor, "SQLITE");
    for (const char* motor : {"SQLITE", "PG"}) {
        SCOPED_TRACE(motor);
        l.sesion.gStMotor = QString::fromLatin1(motor);
        QString desde = D(2024, 3, 1), hasta = D(2024, 3, 31);
        l.dm.DBQbe1SetupParametros(desde, hasta, 0, 1);
        EXPECT_EQ(l.valor("C1", "DtfNomEmple"), "PEREZ GOMEZ");
        const bool sqlite = l.sesion.gStMotor == "SQLITE";
        EXPECT_EQ(l.dm.QryBiEmple->CommandText().contains(":codigos"), sqlite);
        EXPECT_EQ(l.dm.QryBiEmple->CommandText().contains("select CO.COD_EMPL"), !sqlite);
        // 999 has no employee record: the lookup holds the others of the selection, no more.
        QSet<qint64> esperados = empleadosSeleccion();
        ASSERT_TRUE(esperados.remove(999));
        EXPECT_EQ(empleadosBusqueda(), esperados);
        l.dm.QryBiEmple->Close();
        l.dm.AbrirBusquedasEmpresa({l.dm.QryBiEmple.get()}, 1);
        EXPECT_EQ(l.dm.QryBiEmple->CommandText().contains(":codigos"), sqlite);
        EXPECT_EQ(empleadosBusqueda(), esperados);
        desde = D(2024, 1, 1);
        hasta = D(2024, 1, 31);
        l.dm.DBQbe1SetupParametros(desde, hasta, 1, 1);
        // The lookups open for the new selection with the first read of a derived field.
        (void)l.dm.QryNmRiret->FieldByName("DtfNomEmple")->AsString();
        esperados = empleadosSeleccion();
        esperados.remove(999);
        EXPECT_FALSE(esperados.isEmpty());
        EXPECT_EQ(empleadosBusqueda(), esperados);
        EXPECT_EQ(l.dm.QryBiEmple->ParamByName("cod_empr")->AsSmallInt(), 1);
    }
}

// The codes that name the selection's employees: distinct, ascending, right-aligned in the
// width of the longest; none when a code is not a whole number of up to 15 digits.
TEST(CamposDerivados, CodigosDeLosEmpleadosDeLaSeleccion)
{
    const struct
    {
        std::vector<Variant> codigos;
        const char* texto;
        int ancho;
    } casos[] = {
        {{Variant(5.0), Variant(3.0), Variant(5.0), Variant::Null(), Variant(-2.0)}, "-2 3 5", 2},
        {{Variant(10000006.0), Variant(7.0)}, "       710000006", 8},
        {{Variant(999999999999999.0), Variant(1.0)}, "              1999999999999999", 15},
        {{Variant(1.5), Variant(2.0)}, "", 0},
        {{Variant(1e15)}, "", 0},
        {{Variant::Null()}, "", 0},
        {{}, "", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        TClientDataSet ds;
        ds.AddField(QStringLiteral("cod_empl"), TFieldType::ftFloat);
        ds.CreateDataSet();
        for (const Variant& v : c.codigos)
            ds.AppendRecord({v});
        int ancho = 0;
        EXPECT_EQ(TDtmNmRiret::CodigosEmpleados(ds, 0, ancho), QByteArray(c.texto));
        if (c.ancho > 0) {
            EXPECT_EQ(ancho, c.ancho);
        }
    }
}

TEST(QuitarCondicionEmpresa, Reglas)
{
    const struct
    {
        const char* entrada;
        const char* salida;
    } casos[] = {
        {"select a from t\nwhere cod_empr = :p", "select a from t\n"},
        {"SELECT A FROM T WHERE COD_EMPR = :P", "SELECT A FROM T "},
        {"SELECT * FROM T X WHERE X.COD_EMPR = :P AND X.A = 1", "SELECT * FROM T X WHERE  X.A = 1"},
        {"select * from t where cod_empr = :p and a = 1", "select * from t where a = 1"},
        {"select * from t where a = 1", "select * from t where a = 1"},
        {"select * from t", "select * from t"},
        {"select * from t where cod_empr = 1 or a = 2",
         "select * from t where cod_empr = 1 or a = 2"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TDtmNmRiret::QuitarCondicionEmpresa(c.entrada), c.salida) << c.entrada;
}

TEST(MovimientoPeriodo, CuentasDelPeriodoYMesSiguiente)
{
    Listado l(5, 40000);
    QString desde = D(2024, 12, 1), hasta = D(2024, 12, 31);
    l.dm.DBQbe1SetupParametros(desde, hasta, 0, 5);
    l.dm.gDtFecDesde = EncodeDate(2024, 12, 1);
    l.dm.gDtFecHasta = EncodeDate(2024, 12, 31);
    l.dm.ContarMovimientoPeriodo();
    EXPECT_EQ(l.dm.gDtFecInic, EncodeDate(2025, 1, 1));
    EXPECT_EQ(l.dm.gDtFecFina, EncodeDateTime(2025, 1, 31, 23, 59, 59, 999));
    EXPECT_EQ(l.dm.gInIngresosPer, 1); // D2; D3 starts in February
    EXPECT_EQ(l.dm.gInRetirosPer, 1);  // D7
    EXPECT_EQ(l.dm.gInTotEmplPer, 4);  // D1, D4, D6 (still "A"), D7; not D5

    // More contracts than 16 bits hold.
    QString d2 = D(2030, 3, 1), h2 = D(2030, 3, 31);
    l.dm.DBQbe1SetupParametros(d2, h2, 0, 5);
    l.dm.gDtFecDesde = EncodeDate(2030, 3, 1);
    l.dm.gDtFecHasta = EncodeDate(2030, 3, 31);
    l.dm.ContarMovimientoPeriodo();
    // D1 to D4 and D6 are still on the books; D5 and D7 ended with "I" before the range.
    EXPECT_EQ(l.dm.gInTotEmplPer, 40000 + 5);
}

TEST(SeleccionListado, LeyendaYSellosDeAuditoria)
{
    Listado l(1);
    QLabel leyenda;
    QObject::connect(&l.dm, &TDtmNmRiret::CantidadRegistrosCambiada, &leyenda,
                     [&](int n) { leyenda.setText(TDtmNmRiret::TextoCantidadRegistros(n)); });
    QString desde = D(2024, 3, 1), hasta = D(2024, 3, 31);
    l.dm.DBQbe1SetupParametros(desde, hasta, 0, 1);
    EXPECT_EQ(leyenda.text(), "Selección de Empleados (5 Reg.)");
    auto& q = *l.dm.QryNmRiret;
    l.sesion.gStUsuario = "AUDITOR";
    const TDateTime antes = Now();
    q.Append();
    EXPECT_EQ(q.FieldByName("cod_empr")->AsSmallInt(), 1);
    EXPECT_EQ(q.FieldByName("act_usua")->AsString(), "AUDITOR");
    EXPECT_EQ(q.FieldByName("act_esta")->AsString(), "A");
    EXPECT_GE(q.FieldByName("act_hora")->AsDateTime(), antes);
    q.Cancel();
    q.First();
    q.Edit();
    EXPECT_EQ(q.FieldByName("act_esta")->AsString(), "M");
    EXPECT_EQ(q.FieldByName("act_usua")->AsString(), "AUDITOR");
    q.Cancel();
    q.Close();
    EXPECT_EQ(leyenda.text(), "Selección de Empleados (0 Reg.)");
    QString v1 = D(2000, 1, 1), v2 = D(2000, 1, 31);
    l.dm.DBQbe1SetupParametros(v1, v2, 0, 1);
    EXPECT_EQ(leyenda.text(), "Selección de Empleados (0 Reg.)");
}

// The names the derived fields keep per lookup key are good only while the lookup holds the
// records they came from: a company change and a re-read with changed rows show the new names,
// and a key the lookup lacks stays empty after other keys were found.
TEST(CamposDerivados, NombresGuardadosSiguenALasBusquedas)
{
    Listado l(1);
    ServerDatabase& b = *l.base.db;
    // Employee 108 lives in a department without a record, 109 in an unknown municipality of
    // a known department; their contracts name an unknown centre and an unknown reason.
    b.exec("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, PAI_RESI, DTO_RESI, "
           "MPI_RESI) VALUES (1, 108, 'RAUL', 'VEGA', 1, 9, 1), (1, 109, 'LIA', 'PAZ', 1, 5, 9)");
    b.exec("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CCOS, FEC_INGR, FEC_DEJA, "
           "COD_MDEJ, TIP_CONT, IND_ACTI, SUE_BASI) VALUES "
           "(1, 108, 'C9', 99, ?, ?, 'R99', 'I', 'I', 1), (1, 109, 'C10', 20, ?, NULL, NULL, "
           "'I', 'A', 1)",
           {fixture::fecha(2024, 1, 2), fixture::fecha(2024, 3, 25), fixture::fecha(2024, 3, 6)});
    QString desde = D(2024, 3, 1), hasta = D(2024, 3, 31);
    const char* const centro = "DtfNmbCentroCosto";
    const char* const motivo = "DtfNmbMovDeja";
    const char* const dpto = "DtfNOM_DTORE";
    const char* const mpio = "DtfNOM_MPIRE";
    struct Esperado
    {
        const char *nro, *campo, *nombre;
    };
    auto revisar = [&](const char* paso, std::initializer_list<Esperado> casos) {
        SCOPED_TRACE(paso);
        // Each row is computed when it is first reached, in this order: found keys first.
        for (const Esperado& e : casos)
            EXPECT_EQ(l.valor(e.nro, e.campo).toStdString(), e.nombre) << e.nro << " " << e.campo;
    };

    l.dm.DBQbe1SetupParametros(desde, hasta, 0, 1);
    revisar("empresa 1", {{"C1", centro, "ADMINISTRACION"},
                          {"C9", centro, ""},
                          {"C2", centro, "VENTAS"},
                          {"C3", motivo, "RENUNCIA VOLUNTARIA"},
                          {"C9", motivo, ""},
                          {"C1", dpto, "ANTIOQUIA"},
                          {"C1", mpio, "MEDELLIN"},
                          {"C9", dpto, ""},
                          {"C9", mpio, ""},
                          {"C10", dpto, "ANTIOQUIA"},
                          {"C10", mpio, ""},
                          {"C10", centro, "VENTAS"}});

    // Company change: the same centre code and reason name other records in company 5.
    auto cambiarEmpresa = [&](std::int16_t empresa) {
        l.con.AppServerCall(QStringLiteral("AsignaEmpresa"),
                            VariantArray{Variant(VariantArray{Variant::fromInteger(empresa)})});
        l.sesion.gSmEmpresaActual = empresa;
        for (SClientDataSet* ds : {l.dm.QryBiEmple.get(), l.dm.QryGnCcost.get(),
                                   l.dm.QryNmMdeja.get(), l.dm.QryGnEmpre.get()})
            ds->Close();
        l.dm.QryGnEmpre->Params().Items(0)->SetAsSmallInt(empresa);
        l.dm.QryGnEmpre->Open();
    };
    cambiarEmpresa(5);
    QString d5 = D(2024, 12, 1), h5 = D(2024, 12, 31);
    l.dm.DBQbe1SetupParametros(d5, h5, 0, 5);
    revisar("empresa 5",
            {{"D7", centro, "PLANTA"}, {"D7", motivo, "RENUNCIA"}, {"D1", centro, "PLANTA"}});
    cambiarEmpresa(1);
    l.dm.DBQbe1SetupParametros(desde, hasta, 0, 1);
    revisar("de vuelta a la empresa 1",
            {{"C1", centro, "ADMINISTRACION"}, {"C3", motivo, "RENUNCIA VOLUNTARIA"}});

    // The lookups re-read after their rows changed: renamed records and a record that was
    // missing before.
    b.exec("UPDATE GN_CCOST SET NOM_CCOS = 'ADMINISTRACIÓN CENTRAL' WHERE COD_EMPR = 1 AND "
           "COD_CCOS = 10");
    b.exec("INSERT INTO GN_CCOST (COD_EMPR, COD_CCOS, NOM_CCOS) VALUES (1, 99, 'NUEVO')");
    b.exec("UPDATE NM_MDEJA SET NOM_MDEJ = 'RETIRO VOLUNTARIO' WHERE COD_EMPR = 1");
    b.exec("UPDATE GN_DIVIP SET NOM_MPIO = 'MEDELLÍN' WHERE COD_DPTO = 5 AND COD_MPIO = 1");
    b.exec("UPDATE GN_DIVIP SET NOM_MPIO = 'ANTIOQUIA (ANT)' WHERE COD_DPTO = 5 AND "
           "COD_MPIO = 0");
    for (SClientDataSet* ds :
         {l.dm.QryGnCcost.get(), l.dm.QryNmMdeja.get(), l.dm.QryGnDpto.get(), l.dm.QryGnMpio.get()})
        ds->Close();
    l.dm.QryGnDpto->Open();
    l.dm.QryGnMpio->Open();
    l.dm.DBQbe1SetupParametros(desde, hasta, 0, 1);
    revisar("releídas", {{"C1", centro, "ADMINISTRACIÓN CENTRAL"},
                         {"C9", centro, "NUEVO"},
                         {"C3", motivo, "RETIRO VOLUNTARIO"},
                         {"C9", motivo, ""},
                         {"C1", dpto, "ANTIOQUIA (ANT)"},
                         {"C1", mpio, "MEDELLÍN"},
                         {"C10", mpio, ""},
                         {"C2", centro, "VENTAS"}});
}

// Names longer than their derived field are cut to its width in characters (a name of as many
// characters with accents, longer in bytes, stays whole); an empty name is a name, not a null;
// residence codes missing one by one count as 0 each and leave the
// names that need them empty.
TEST(CamposDerivados, NombresAlAnchoYResidenciaIncompleta)
{
    Listado l(1);
    ServerDatabase& b = *l.base.db;
    const QString largo = QString(95, QChar(0xD1)); // Ñ
    const QString justo = QString(90, QChar(0xC9)); // É
    b.exec("INSERT INTO GN_CCOST (COD_EMPR, COD_CCOS, NOM_CCOS) VALUES (1, 31, ?), (1, 32, ?), "
           "(1, 33, '')",
           {largo, justo});
    b.exec("INSERT INTO NM_MDEJA (COD_EMPR, COD_MDEJ, NOM_MDEJ) VALUES (1, 'R50', ?)",
           {QString(45, QChar(0xDA))});
    b.exec("INSERT INTO BI_EMPLE (COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, PAI_RESI, DTO_RESI, "
           "MPI_RESI, LOC_RESI) VALUES (1, 110, 'A', 'B', 1, NULL, 1, 2), "
           "(1, 111, 'C', 'D', 1, 5, NULL, NULL), (1, 112, 'E', 'F', NULL, 5, 1, 3)");
    b.exec("INSERT INTO NM_CONTR (COD_EMPR, COD_EMPL, NRO_CONT, COD_CCOS, FEC_INGR, FEC_DEJA, "
           "COD_MDEJ, TIP_CONT, IND_ACTI, SUE_BASI) VALUES "
           "(1, 110, 'C11', 31, ?, ?, 'R50', 'I', 'I', 1), (1, 111, 'C12', 32, ?, NULL, NULL, "
           "'I', 'A', 1), (1, 112, 'C13', 33, ?, NULL, NULL, 'I', 'A', 1)",
           {fixture::fecha(2024, 1, 2), fixture::fecha(2024, 3, 25), fixture::fecha(2024, 3, 6),
            fixture::fecha(2024, 3, 7)});
    QString desde = D(2024, 3, 1), hasta = D(2024, 3, 31);
    l.dm.DBQbe1SetupParametros(desde, hasta, 0, 1);
    auto& q = *l.dm.QryNmRiret;
    auto campo = [&q](const char* n) { return q.FieldByName(QString::fromLatin1(n)); };

    EXPECT_EQ(l.valor("C11", "DtfNmbCentroCosto"), largo.left(90));
    EXPECT_EQ(l.valor("C11", "DtfNmbMovDeja"), QString(40, QChar(0xDA)));
    // Country and municipality known, department missing: codes 1, 0, 1, 2 and no names.
    EXPECT_EQ(campo("DtfPAI_RESI")->AsSmallInt(), 1);
    EXPECT_FALSE(campo("DtfDTO_RESI")->IsNull());
    EXPECT_EQ(campo("DtfDTO_RESI")->AsSmallInt(), 0);
    EXPECT_EQ(campo("DtfMPI_RESI")->AsSmallInt(), 1);
    EXPECT_EQ(campo("DtfLOC_RESI")->AsSmallInt(), 2);
    EXPECT_TRUE(campo("DtfNOM_DTORE")->IsNull());
    EXPECT_TRUE(campo("DtfNOM_MPIRE")->IsNull());

    EXPECT_EQ(l.valor("C12", "DtfNmbCentroCosto"), justo);
    EXPECT_EQ(l.valor("C12", "DtfNOM_DTORE"), "ANTIOQUIA");
    EXPECT_EQ(campo("DtfMPI_RESI")->AsSmallInt(), 0);
    EXPECT_FALSE(campo("DtfLOC_RESI")->IsNull());
    EXPECT_TRUE(campo("DtfNOM_MPIRE")->IsNull()) << "no municipality to look for";
    EXPECT_TRUE(campo("DtfNmbMovDeja")->IsNull());

    EXPECT_EQ(l.valor("C13", "DtfNmbCentroCosto"), "");
    EXPECT_FALSE(campo("DtfNmbCentroCosto")->IsNull()) << "the centre exists, without a name";
    EXPECT_EQ(campo("DtfPAI_RESI")->AsSmallInt(), 0);
    EXPECT_EQ(campo("DtfDTO_RESI")->AsSmallInt(), 5);
    EXPECT_TRUE(campo("DtfNOM_DTORE")->IsNull());
    // The same names on a second selection, from the names kept by key.
    l.dm.DBQbe1SetupParametros(desde, hasta, 1, 1);
    EXPECT_EQ(l.valor("C11", "DtfNmbCentroCosto"), largo.left(90));
    EXPECT_EQ(l.valor("C12", "DtfNmbCentroCosto"), justo);
    EXPECT_EQ(l.valor("C13", "DtfNmbCentroCosto"), "");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
