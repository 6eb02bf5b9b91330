// Query helpers of the general library: ReConsultar's matching rule (nothing sent to the server
// when the values match), typed storing of the values as the server receives them, the
// unassigned-parameter message; the text helpers of statements and driver messages; the grid
// column of a field, the dataset of a numbered owner and the data module's components.
#include "impresion.h"
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/data/datasetmodel.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"
#include "platform/remote/endpoint.h"
#include "platform/remote/resultset.h"
#include "platform/remote/sclientdataset.h"
#include "platform/remote/sdcomconnection.h"
#include "platform/remote/wire.h"
#include "platform/report/report.h"

#include <QApplication>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// A server that counts the datasets it opens and keeps the parameters of the last one.
struct Contador
{
    int aperturas = 0;
    Variant parametros;
};
// Global because the factory creates the endpoint on the connection's behalf and the tests hold no
// pointer to it.
Contador contador;

// A request is an array with the operation's name first and, for "Open", the parameters at index
// 3. The answer is an array too: a success flag, then the packed rows or a text.
class ServidorContador final : public ServerEndpoint
{
public:
    QByteArray handle(const QByteArray& request) override
    {
        const Variant req = DeserializeVariant(request);
        // Other operations are refused without being counted, so aperturas measures openings of
        // datasets and nothing else.
        if (VarToStr(req[0]) != QLatin1String("Open"))
            return SerializeVariant(Variant(VariantArray{Variant(false), Variant("no")}));
        ++contador.aperturas;
        contador.parametros = req[3];
        // Two rows are needed so that a test can move the cursor off the first one and see whether
        // it comes back.
        ResultSetWriter w({{QStringLiteral("COD_EMPR"), VarType::SmallInt, 0},
                           {QStringLiteral("NOM_EMPR"), VarType::UString, 40}});
        w.addRow({Variant::fromSmallInt(1), Variant("UNO")});
        w.addRow({Variant::fromSmallInt(2), Variant("DOS")});
        return SerializeVariant(
            Variant(VariantArray{Variant(true), Variant::fromBinary(w.finish())}));
    }
};

// Connects a client dataset with one declared parameter to the counting server inside the process,
// so a test can tell from the counter whether ReConsultar sent a request.
class ReConsultarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory is registered before the connection opens, since the connection reaches the
        // server by this name.
        InProcessServers::registerFactory(QStringLiteral("Prueba.Contador"), [] {
            return std::unique_ptr<ServerEndpoint>(std::make_unique<ServidorContador>());
        });
        conexion.setServerName(QStringLiteral("Prueba.Contador"));
        conexion.Open();
        // Reset for each test, because the counter is global and would otherwise carry over the
        // openings of the test before.
        contador = Contador{};
        qry.SetName(QStringLiteral("QryGnEmpre"));
        qry.SetRemoteServer(&conexion);
        qry.SetProviderName(QStringLiteral("DtsPGnEmpre"));
        qry.Params().CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR"),
                                 TParamType::ptInput);
    }
    // Undone in the reverse order of use: the dataset closes while its connection is still there,
    // and the factory goes last.
    void TearDown() override
    {
        qry.Close();
        conexion.Close();
        InProcessServers::unregisterFactory(QStringLiteral("Prueba.Contador"));
    }

    SDCOMConnection conexion;
    SClientDataSet qry;
    TDtmGnLibre lib;
};

} // namespace

TEST_F(ReConsultarTest, ValoresIgualesNoVanAlServidor)
{
    struct Paso
    {
        QList<Variant> valores;
        bool forzar;
        int aperturas;
        std::int16_t parametro;
    };
    // The rows form one sequence on the same dataset, so each depends on the value and the count
    // left by the one before. A count that stays at 1 means the server was not asked, and the rise
    // from 1 to 2 comes from forcing alone.
    const Paso pasos[] = {
        {{Variant(1)}, false, 1, 1},
        {{Variant(1)}, false, 1, 1},   // same value: only back to the first row
        {{Variant("1")}, false, 1, 1}, // variant equality, not identity
        {{Variant(1)}, true, 2, 1},    // forced
        {{Variant(2)}, false, 3, 2},
        {{}, false, 4, 2},                // an empty list always runs, values unchanged
        {{Variant::Null()}, false, 5, 2}, // a null runs again with the old value
        {{Variant()}, false, 6, 2},
    };
    for (const Paso& p : pasos) {
        // Moves to the second row, so that RecNo 1 afterwards proves the return to the start even
        // when no request was made.
        if (qry.Active())
            qry.Next(); // the helper must bring the cursor back
        lib.ReConsultar(&qry, p.valores, p.forzar);
        EXPECT_EQ(p.aperturas, contador.aperturas);
        EXPECT_TRUE(qry.Active());
        EXPECT_EQ(1, qry.RecNo());
        EXPECT_EQ(p.parametro, qry.Params().Items(0)->AsSmallInt());
    }
    qry.Close();
    // The parameter already holds 2, so an open dataset would have been left alone. The seventh
    // opening comes from its being closed.
    lib.ReConsultar(&qry, {Variant(2)});
    EXPECT_EQ(7, contador.aperturas); // a closed dataset always runs
}

TEST_F(ReConsultarTest, ParametroSinAsignar)
{
    try {
        // The parameter has never had a value, so the null has no old value to fall back on,
        // unlike in the sequence above. The message counts parameters from 1, and the error comes
        // before anything is sent.
        lib.ReConsultar(&qry, {Variant::Null()});
        FAIL() << "sin error";
    } catch (const Exception& e) {
        EXPECT_EQ(QStringLiteral("No se ha asignado el parámetro 1 de la consulta QryGnEmpre"),
                  e.Message());
    }
    EXPECT_FALSE(qry.Active());
    EXPECT_EQ(0, contador.aperturas);
    // More values than parameters is a clear error, not a read past the list.
    EXPECT_THROW(lib.ReConsultar(&qry, {Variant(1), Variant(2)}), Exception);
    EXPECT_EQ(0, contador.aperturas);
}

// A declared type wins over the type of the value, so the text "15" is stored as an integer in an
// integer parameter. When the type is unknown it is derived from the value, and the parameter then
// keeps the derived type.
TEST_F(ReConsultarTest, GuardadoPorTipo)
{
    struct Caso
    {
        TFieldType declarado;
        Variant valor;
        TFieldType tipo;
        VarType clase;
    };
    const TDateTime fecha = EncodeDateTime(2024, 3, 1, 10, 30, 0, 0);
    // Among the unknown types, the unsigned 16-bit and 64-bit values both become a plain integer,
    // while a signed 64-bit value keeps its width. A currency value becomes a double.
    const Caso casos[] = {
        {TFieldType::ftSmallint, Variant(70000), TFieldType::ftSmallint, VarType::SmallInt},
        {TFieldType::ftString, Variant(12), TFieldType::ftString, VarType::UString},
        {TFieldType::ftInteger, Variant("15"), TFieldType::ftInteger, VarType::Integer},
        {TFieldType::ftFloat, Variant(3), TFieldType::ftFloat, VarType::Double},
        {TFieldType::ftDateTime, Variant(fecha), TFieldType::ftDateTime, VarType::Date},
        {TFieldType::ftUnknown, Variant::fromSmallInt(4), TFieldType::ftSmallint,
         VarType::SmallInt},
        {TFieldType::ftUnknown, Variant::fromWord(4), TFieldType::ftInteger, VarType::Integer},
        {TFieldType::ftUnknown, Variant::fromUInt64(9), TFieldType::ftInteger, VarType::Integer},
        {TFieldType::ftUnknown, Variant::fromInt64(9), TFieldType::ftLargeint, VarType::Int64},
        {TFieldType::ftUnknown, Variant::fromCurrency(2.5), TFieldType::ftFloat, VarType::Double},
        {TFieldType::ftUnknown, Variant(fecha), TFieldType::ftDateTime, VarType::Date},
        {TFieldType::ftUnknown, Variant::fromOleStr("x"), TFieldType::ftString, VarType::UString},
        {TFieldType::ftUnknown, Variant(true), TFieldType::ftBoolean, VarType::Boolean},
    };
    for (const Caso& c : casos) {
        // A closed dataset always runs, so every case sends a request and contador.parametros
        // belongs to this case. Clearing the parameter drops the value that the previous case
        // stored.
        qry.Close();
        TParam* p = qry.Params().Items(0);
        p->SetDataType(c.declarado);
        p->Clear();
        lib.ReConsultar(&qry, {c.valor});
        EXPECT_EQ(c.tipo, p->DataType()) << VarToDebugStr(c.valor).toStdString();
        EXPECT_EQ(c.clase, p->Value().type()) << VarToDebugStr(c.valor).toStdString();
        // What reached the server: [name, type code, value].
        const Variant enviado = contador.parametros[0];
        // The server must receive the same type and value that the parameter now holds locally, so
        // the conversion has to happen before the request is built.
        EXPECT_EQ(int(c.tipo), enviado[1].toInteger());
        EXPECT_TRUE(enviado[2].identical(p->Value()));
    }
    // Narrowing to 16 bits keeps the remainder: 70000 - 65536 = 4464.
    EXPECT_EQ(std::int16_t(4464), Variant::fromSmallInt(std::int16_t(70000)).toSmallInt());
}

TEST(Consultas, SentenciaWhere)
{
    struct Caso
    {
        const char* texto;
        const char* condicion;
    };
    // The condition keeps its own letter case and stops before the clause that follows. ORDER BY
    // is the preferred end, so a GROUP BY in front of it stays in the result, and GROUP BY ends
    // the condition when it stands alone. A "where" that comes after ORDER BY gives an empty text.
    const Caso casos[] = {
        {"SELECT * FROM T WHERE A = 1 ORDER BY B", "WHERE A = 1"},
        {"SELECT * FROM T WHERE A = 1", "WHERE A = "},
        {"SELECT * FROM T", ""},
        {"select * from t where a=1 group by a", "where a=1"},
        {"select * from t where a=1 group by a order by a", "where a=1 group by a"},
        {"select x from t order by x where", ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(QString::fromLatin1(c.condicion),
                  TDtmGnLibre::SentenciaWhereTexto(QString::fromLatin1(c.texto)))
            << c.texto;
}

TEST(Consultas, SepararPalabrasYLimpiarMensajes)
{
    struct Frase
    {
        const char* frase;
        QStringList palabras;
    };
    // Words are separated by spaces, and repeated spaces produce no empty words. A tab inside a
    // word stays in it, but a tab with nothing except spaces around it gives no word at all.
    const Frase frases[] = {
        {"  hola   mundo  ", {QStringLiteral("hola"), QStringLiteral("mundo")}},
        {"", {}},
        {"a\tb c", {QStringLiteral("a\tb"), QStringLiteral("c")}},
        {" \t ", {}},
    };
    for (const Frase& f : frases)
        EXPECT_EQ(f.palabras, TDtmGnLibre::SepararPalabras(QString::fromLatin1(f.frase)));

    struct Mensaje
    {
        const char* entrada;
        const char* limpio;
    };
    // Certain bracketed driver tags and the "dbo." prefix are removed, while [SQLite] stays.
    // Spaces are left alone: "[Microsoft][ODBC] Tabla" becomes " Tabla", with its leading space.
    const Mensaje mensajes[] = {
        {"[Microsoft][ODBC] Tabla dbo.GN_DLOGE no existe", " Tabla GN_DLOGE no existe"},
        {"[sql server]Error de sintaxis", "Error de sintaxis"},
        {"[FireDAC][Phys][SQLite] falta", "[SQLite] falta"},
        {"  sin cambios  ", "  sin cambios  "},
    };
    for (const Mensaje& m : mensajes)
        EXPECT_EQ(QString::fromUtf8(m.limpio),
                  TDtmGnLibre::LimpiarMensajeError(QString::fromUtf8(m.entrada)));
}

namespace {

// Widgets need a QApplication, and Qt allows one per process, so it is created on first use and
// then shared. The arguments are static because Qt keeps referring to them for as long as the
// application object lives.
QApplication& aplicacion()
{
    static int argc = 1;
    static char nombre[] = "test_consultas";
    static char* argv[] = {nombre, nullptr};
    static QApplication* instancia = new QApplication(argc, argv);
    return *instancia;
}

} // namespace

TEST(Consultas, NumeroColumnaDeLaGrilla)
{
    aplicacion();
    TClientDataSet ds;
    for (const char* nombre : {"COD_EMPL", "NOM_EMPL", "FEC_INGR"})
        ds.AddField(QString::fromLatin1(nombre), TFieldType::ftString, 10);
    ds.CreateDataSet();
    TDataSetModel modelo(&ds);
    // The model shows two of the three fields, and in another order. FEC_INGR is the last field of
    // the dataset but must answer 0, so the number is the position in the grid and not in the
    // dataset.
    modelo.setColumnFields({QStringLiteral("FEC_INGR"), QStringLiteral("COD_EMPL")});
    QTableView grilla;
    grilla.setModel(&modelo);
    EXPECT_EQ(0, TDtmGnLibre::NumeroColumna(&grilla, QStringLiteral("FEC_INGR")));
    EXPECT_EQ(1, TDtmGnLibre::NumeroColumna(&grilla, QStringLiteral("COD_EMPL")));
    // A field no column shows, a name in another case, no grid: an index error.
    for (const char* nombre : {"NOM_EMPL", "cod_empl", "NO_EXISTE"})
        EXPECT_THROW(TDtmGnLibre::NumeroColumna(&grilla, QString::fromLatin1(nombre)), EListError)
            << nombre;
    EXPECT_THROW(TDtmGnLibre::NumeroColumna(nullptr, QStringLiteral("COD_EMPL")), EListError);
}

TEST(Consultas, BuscarDatasetPorSuPropietario)
{
    TClientDataSet original, copia, suelto;
    // All three get the same name, so a search can tell them apart only through the owner they are
    // registered under.
    for (TClientDataSet* ds : {&original, &copia, &suelto})
        ds->SetName(QStringLiteral("QryNmDecon"));
    // An owner whose name has no "_" is never searched.
    TDtmGnLibre::RegistrarDataset(QStringLiteral("DtmNmRiret"), &suelto);
    EXPECT_EQ(&suelto, TDtmGnLibre::BuscarDataset(&suelto));
    // A numbered owner ("_1") answers with the dataset of that name it holds now.
    TDtmGnLibre::RegistrarDataset(QStringLiteral("DtmNmRiret_1"), &original);
    EXPECT_EQ(&original, TDtmGnLibre::BuscarDataset(&original));
    // Registering the same name under the same owner replaces the earlier entry, so asking with
    // the original now gives the copy.
    TDtmGnLibre::RegistrarDataset(QStringLiteral("DtmNmRiret_1"), &copia);
    EXPECT_EQ(&copia, TDtmGnLibre::BuscarDataset(&original));
    TDtmGnLibre::DesregistrarPropietario(QStringLiteral("DtmNmRiret_1"));
    EXPECT_EQ(&original, TDtmGnLibre::BuscarDataset(&original)); // no owner left to search
    // The registry is reached through static calls and not through an object of this test, so both
    // owners are withdrawn while their datasets still exist.
    TDtmGnLibre::DesregistrarPropietario(QStringLiteral("DtmNmRiret"));
    // The data module's own datasets are registered under its name, which has no "_".
    TDtmGnLibre lib;
    EXPECT_EQ(lib.QryPais, TDtmGnLibre::BuscarDataset(lib.QryPais));
}

TEST(Consultas, ComponentesDelModulo)
{
    TDtmGnLibre lib;
    // This list and the names below are matched by position, so an entry added to one needs its
    // partner at the same index in the other.
    const TDataSet* datasets[] = {lib.QryInsGnDloge,
                                  lib.QryUpdGnDloge,
                                  lib.QryGnDlogeCount,
                                  lib.QryGnDlogeIns,
                                  lib.QryInsGnDlogeCache,
                                  lib.QryGnProgr,
                                  lib.QryPais,
                                  lib.QryDpto,
                                  lib.QryMpio,
                                  lib.QryLoca,
                                  lib.QryGnDloge,
                                  lib.CdsRptErrores,
                                  lib.CdsRptErrorAux};
    const char* const nombres[] = {
        "QryInsGnDloge", "QryUpdGnDloge", "QryGnDlogeCount", "QryGnDlogeIns", "QryInsGnDlogeCache",
        "QryGnProgr",    "QryPais",       "QryDpto",         "QryMpio",       "QryLoca",
        "QryGnDloge",    "CdsRptErrores", "CdsRptErrorAux"};
    for (size_t i = 0; i < std::size(datasets); ++i) {
        // The pointer has to be asserted before its name is read, otherwise a component that was
        // not created would crash the test instead of failing it.
        ASSERT_NE(nullptr, datasets[i]) << nombres[i];
        EXPECT_EQ(QString::fromLatin1(nombres[i]), datasets[i]->Name());
    }
    ASSERT_NE(nullptr, lib.DBGnLibre);
    EXPECT_FALSE(lib.DBGnLibre->LoginPrompt);
    EXPECT_EQ(QStringLiteral("SQLITE"), lib.DBGnLibre->DriverID());
    ASSERT_NE(nullptr, lib.RptErrores);
    // The report looks up its data by the dataset's name, so renaming either dataset without its
    // registration in the report would make these lookups fail.
    EXPECT_NE(nullptr, lib.RptErrores->dataSource(QStringLiteral("CdsRptErrores")));
    EXPECT_NE(nullptr, lib.RptErrores->dataSource(QStringLiteral("QryGnDloge")));
    EXPECT_FALSE(lib.RptErrores->pageSetup().landscape);
    EXPECT_DOUBLE_EQ(279.4, lib.RptErrores->pageSetup().paperHeight);
    // State starts empty.
    EXPECT_FALSE(lib.gBoIndErro);
    // The flag tests depend on this empty start: they set the company themselves, and gDataIB is
    // filled by InicBanderas.
    EXPECT_EQ(0, lib.gSmCodigoEmpresa);
    EXPECT_TRUE(lib.gDataIB.isEmpty());
}
