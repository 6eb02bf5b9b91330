// Remote datasets: opening a provider with parameters, loading its rows into the declared
// fields, and the errors of missing fields and values that do not fit their field.
#include "platform/remote/sclientdataset.h"
#include "testserver.h"

#include <gtest/gtest.h>

namespace {

// Opens remote datasets against a test server registered inside the process and checks both what
// the server received and what the dataset holds afterwards. The fixture registers the server
// under an identifier and a name, and points one connection at the identifier; each test then sets
// a provider, optionally declares fields, and opens. Declared fields decide which columns are
// loaded and to which type they are converted, while a dataset without them takes its fields from
// the answer. A failed open must leave the dataset inactive.
const QString kGuid = QStringLiteral("{7A1B2C3D-0000-4000-8000-00000000B002}");

// Holds the connection shared by the datasets of a test. They are given its address, and being
// locals of the test body they are destroyed before it.
class RemoteDataSet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registers the server under both identities and keeps the counters and last request that
        // its sessions write to.
        stats = TestServer::install(kGuid, QStringLiteral("ZentarServer.PruebaDatos"));
        con.setServerGUID(kGuid);
    }
    void TearDown() override
    {
        // The registrations belong to the process, not to the fixture, so both keys are removed or
        // they would remain for later tests.
        InProcessServers::unregisterFactory(kGuid);
        InProcessServers::unregisterFactory(QStringLiteral("ZentarServer.PruebaDatos"));
    }
    // The employees dataset as the listing declares it (lower-case names, a calculated field).
    void declareEmployees(TRemoteClientDataSet& ds)
    {
        ds.SetName(QStringLiteral("QryBiEmple"));
        ds.SetRemoteServer(&con);
        ds.SetProviderName(QStringLiteral("DtsPBiEmple"));
        ds.SetCommandText(QStringLiteral("select cod_empr, cod_empl from bi_emple\n"
                                         "where cod_empr = :cod_empr"));
        ds.Params().CreateParam(TFieldType::ftSmallint, QStringLiteral("cod_empr"),
                                TParamType::ptInput);
        ds.AddField(QStringLiteral("cod_empr"), TFieldType::ftSmallint);
        ds.AddField(QStringLiteral("cod_empl"), TFieldType::ftFloat);
        ds.AddField(QStringLiteral("nom_empl"), TFieldType::ftFixedChar, 25);
        ds.AddField(QStringLiteral("ape_empl"), TFieldType::ftFixedChar, 25);
        ds.AddField(QStringLiteral("fec_naci"), TFieldType::ftDateTime);
        ds.AddField(QStringLiteral("pai_resi"), TFieldType::ftSmallint);
        // Calculated, so the provider need not return it; an ordinary declared field missing from
        // the answer makes Open fail.
        ds.AddCalcField(QStringLiteral("DtfNombre"), TFieldType::ftString, 60);
        // Both parts are trimmed because fixed-width text may carry padding: surname PÉREZ and
        // name ANA give "PÉREZ ANA".
        ds.OnCalcFields = [](TDataSet& d) {
            d.FieldByName(QStringLiteral("DtfNombre"))
                ->SetAsString(d.FieldByName(QStringLiteral("ape_empl"))->AsString().trimmed() +
                              " " +
                              d.FieldByName(QStringLiteral("nom_empl"))->AsString().trimmed());
        };
    }
    std::shared_ptr<TestServerStats> stats;
    SDCOMConnection con;
};

// Follows one dataset through two opens with different parameter values, checking the request
// first and then the rows.
TEST_F(RemoteDataSet, OpenSendsTheRequestAndLoadsEveryRow)
{
    SClientDataSet ds;
    declareEmployees(ds);
    EXPECT_EQ(ds.Company(), 0);
    EXPECT_FALSE(ds.SAuditFields());
    ds.ParamByName(QStringLiteral("cod_empr"))->SetAsSmallInt(1);
    ds.Open();

    // What the provider received: the verb, provider, statement and typed parameters.
    const Variant& req = stats->lastRequest;
    // The request is an array of four: verb, provider, statement and parameters. Each parameter is
    // itself an array of name, field type and value, so req[3][0][2] is the value of cod_empr.
    ASSERT_EQ(req.count(), 4);
    EXPECT_EQ(req[0].toString(), QStringLiteral("Open"));
    EXPECT_EQ(req[1].toString(), QStringLiteral("DtsPBiEmple"));
    EXPECT_EQ(req[2].toString(), ds.CommandText());
    ASSERT_EQ(req[3].count(), 1);
    EXPECT_EQ(req[3][0][0].toString(), QStringLiteral("cod_empr"));
    EXPECT_EQ(req[3][0][1].toInteger(), int(TFieldType::ftSmallint));
    // identical() also compares the kind of the value, so a 1 sent as a wider integer would fail
    // here.
    EXPECT_TRUE(req[3][0][2].identical(Variant::fromSmallInt(1)));

    ASSERT_TRUE(ds.Active());
    ASSERT_EQ(ds.RecordCount(), 2);
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("cod_empl"))->AsFloat(), 1001.0);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ape_empl"))->AsString().trimmed(),
              QStringLiteral("PÉREZ"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("pai_resi"))->AsSmallInt(), 169);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DtfNombre"))->AsString(), QStringLiteral("PÉREZ ANA"));
    ds.Next();
    // The fraction is the time of day: 31000.5 is noon on day 31000, so a loader that dropped the
    // time would fail.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("fec_naci"))->AsDateTime(), TDateTime(31000.5));
    // The first row holds 169 in this column, so this also shows that a null does not keep the
    // previous row's value.
    EXPECT_TRUE(ds.FieldByName(QStringLiteral("pai_resi"))->IsNull());
    EXPECT_EQ(ds.FindField(QStringLiteral("EXTRA")), nullptr); // not declared: skipped

    ds.Close();
    EXPECT_FALSE(ds.Active());
    // The new value takes effect because Open asks the provider again, which the count of two
    // opens below confirms.
    ds.ParamByName(QStringLiteral("cod_empr"))->SetAsSmallInt(2);
    ds.Open();
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("nom_empl"))->AsString().trimmed(),
              QStringLiteral("MARÍA"));
    EXPECT_EQ(stats->opens, 2);
}

// Uses the full employee declaration plus one column the provider lacks; the error must name both
// the field and the provider.
TEST_F(RemoteDataSet, ADeclaredFieldTheProviderDoesNotReturnIsAnError)
{
    TRemoteClientDataSet ds;
    declareEmployees(ds);
    ds.AddField(QStringLiteral("loc_resi"), TFieldType::ftSmallint);
    ds.ParamByName(QStringLiteral("cod_empr"))->SetAsSmallInt(1);
    try {
        ds.Open();
        // Reached only when Open raises nothing; FAIL records the failure and returns from the
        // test.
        FAIL() << "se esperaba un error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(
            QStringLiteral("El campo 'loc_resi' no fue devuelto por el proveedor 'DtsPBiEmple'")))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(ds.Active());
}

// Opens the same one-row provider once per case, declaring a single column with the type under
// test. A value that fits is compared after conversion; one that does not must raise EConvertError
// and leave the dataset closed.
TEST_F(RemoteDataSet, ValuesAreConvertedToTheirFieldsType)
{
    struct Case
    {
        const char* column;
        TFieldType type;
        // When false, expected is left empty and is not looked at.
        bool fits;
        Variant expected; // as AsVariant gives it
    };
    // The same column appears with several types, so the result depends on the declaration and not
    // only on the value sent: 70000 fails as a 16-bit integer, whose limit is 32767, but loads as
    // a 32-bit one. The binary case gives its length, 3, because the text ends in a zero byte that
    // a length found by scanning would lose.
    const Case cases[] = {
        {"entero", TFieldType::ftSmallint, true, Variant::fromSmallInt(169)},
        {"entero", TFieldType::ftFloat, true, Variant(169.0)},
        {"grande", TFieldType::ftSmallint, false, {}}, // 70000 does not fit 16 bits
        {"grande", TFieldType::ftInteger, true, Variant::fromInteger(70000)},
        {"numtexto", TFieldType::ftInteger, true, Variant::fromInteger(42)},
        {"texto", TFieldType::ftInteger, false, {}},
        {"texto", TFieldType::ftDateTime, false, {}},
        {"logico", TFieldType::ftBoolean, true, Variant(true)},
        {"fecha", TFieldType::ftDateTime, true, Variant::fromDate(TDateTime(45000.5))},
        {"real", TFieldType::ftFloat, true, Variant(2.75)},
        {"real", TFieldType::ftSmallint, true, Variant::fromSmallInt(3)}, // rounds to nearest
        {"binario", TFieldType::ftBlob, true, Variant::fromBinary(QByteArray("BM\0", 3))},
    };
    for (const Case& c : cases) {
        const QString column = QString::fromLatin1(c.column);
        SCOPED_TRACE(c.column + (" as " + FieldTypeName(c.type).toStdString()));
        TRemoteClientDataSet ds;
        ds.SetRemoteServer(&con);
        ds.SetProviderName(QStringLiteral("DtsPTipos"));
        ds.AddField(column, c.type);
        if (!c.fits) {
            try {
                ds.Open();
                ADD_FAILURE() << "se esperaba un error de conversión";
            } catch (const EConvertError& e) {
                // Rows are counted from 1 in the message, so a failure in the first row of grande
                // reads "'grande' en la fila 1".
                EXPECT_TRUE(e.Message().contains(QStringLiteral("'%1' en la fila 1").arg(column)))
                    << e.Message().toStdString();
            }
            EXPECT_FALSE(ds.Active());
            continue;
        }
        ds.Open();
        ASSERT_EQ(ds.RecordCount(), 1);
        EXPECT_TRUE(ds.Fields()[0]->AsVariant() == c.expected)
            << VarToDebugStr(ds.Fields()[0]->AsVariant()).toStdString();
    }
}

// Fields made from the answer live only as long as the dataset is open, so one object can be
// pointed at another provider with different columns.
TEST_F(RemoteDataSet, WithoutDeclaredFieldsTheColumnsBecomeFields)
{
    TRemoteClientDataSet ds;
    ds.SetRemoteServer(&con);
    ds.SetProviderName(QStringLiteral("DtsPTextos"));
    ds.Open();
    ASSERT_EQ(ds.FieldCount(), 2);
    EXPECT_EQ(ds.Fields()[0]->FieldName(), QStringLiteral("cod_pais"));
    EXPECT_TRUE(IsStringType(ds.Fields()[0]->DataType()));
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.Close();
    // If the two made fields stayed, the next open would treat them as declared and fail to find
    // them among the new provider's columns.
    EXPECT_EQ(ds.FieldCount(), 0);
    ds.SetProviderName(QStringLiteral("DtsPTipos"));
    ds.Open();
    EXPECT_EQ(ds.FieldCount(), 8);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("grande"))->AsInteger(), 70000);
}

TEST_F(RemoteDataSet, TextsLoadIntoTextFieldsUnchanged)
{
    // These are the texts of rows 0 to 5, in the provider's order; the seventh row has a null name
    // and is checked apart.
    const char* const textos[] = {"ANA", "Peña", "ñandú café 😀", "😀", "", "ABCDEFGHIJ"};
    for (TFieldType tipo : {TFieldType::ftString, TFieldType::ftFixedChar, TFieldType::ftMemo}) {
        SCOPED_TRACE(FieldTypeName(tipo).toStdString());
        TRemoteClientDataSet ds;
        ds.SetRemoteServer(&con);
        ds.SetProviderName(QStringLiteral("DtsPNombres"));
        // The width of 5 is shorter than "ABCDEFGHIJ", which must still arrive with its ten
        // characters. Memo fields are declared without a width.
        ds.AddField(QStringLiteral("nombre"), tipo, tipo == TFieldType::ftMemo ? 0 : 5);
        ds.AddField(QStringLiteral("codigo"), tipo, tipo == TFieldType::ftMemo ? 0 : 20);
        ds.Open();
        ASSERT_EQ(ds.RecordCount(), 7);
        for (int r = 0; r < 6; ++r) {
            // Both writings of the same text arrive the same; the width does not cut it.
            EXPECT_EQ(ds.ValueAt(r, 0).toString(), QString::fromUtf8(textos[r])) << r;
            EXPECT_EQ(ds.ValueAt(r, 1).toString(), QString::fromUtf8(textos[r])) << r;
            // Row 4 is the empty text, which must stay a value and not turn into a null.
            EXPECT_FALSE(ds.ValueAt(r, 0).isClear()) << r;
        }
        // The real null, in contrast with the empty text of row 4.
        EXPECT_TRUE(ds.ValueAt(6, 0).isClear());
        ds.Last();
        EXPECT_TRUE(ds.Fields()[0]->IsNull());
        EXPECT_EQ(ds.Fields()[1]->AsString(), "42");
    }
    // A text cell for a whole-number field goes through its conversion.
    TRemoteClientDataSet n;
    n.SetRemoteServer(&con);
    n.SetProviderName(QStringLiteral("DtsPNombres"));
    n.AddField(QStringLiteral("codigo"), TFieldType::ftInteger);
    EXPECT_THROW(n.Open(), EConvertError); // "ANA" is no number
}

// An open that fails while using the answer's columns must not leave them behind, or the next open
// would take them for declared fields.
TEST_F(RemoteDataSet, FieldsMadeFromAFailedAnswerAreDropped)
{
    TRemoteClientDataSet ds;
    ds.SetRemoteServer(&con);
    ds.SetProviderName(QStringLiteral("DtsPDoble"));
    EXPECT_THROW(ds.Open(), EDatabaseError);
    EXPECT_FALSE(ds.Active());
    // Checked before the provider changes, so the two fields counted at the end can only come from
    // the second answer.
    EXPECT_EQ(ds.FieldCount(), 0);
    ds.SetProviderName(QStringLiteral("DtsPTextos"));
    ds.Open();
    EXPECT_EQ(ds.FieldCount(), 2);
}

// Covers an open with no connection set, and one where the server itself refuses the provider.
TEST_F(RemoteDataSet, OpenErrors)
{
    TRemoteClientDataSet noServer;
    noServer.SetProviderName(QStringLiteral("DtsPTipos"));
    EXPECT_THROW(noServer.Open(), EDatabaseError);

    TRemoteClientDataSet unknown;
    unknown.SetRemoteServer(&con);
    unknown.SetProviderName(QStringLiteral("DtsPNoExiste"));
    try {
        unknown.Open();
        FAIL() << "se esperaba un error";
    } catch (const EDatabaseError& e) {
        // Compared whole, so the server's text must reach the caller with nothing added before or
        // after it.
        EXPECT_EQ(e.Message(), QStringLiteral("El proveedor 'DtsPNoExiste' no existe"));
    }
    EXPECT_FALSE(unknown.Active());
}

} // namespace
