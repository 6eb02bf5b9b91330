// Providers: the declared fields of each, the statement texts of the listing, the
// single-read-only-SELECT rule and the company grants on parameters.
#include "fixture.h"
#include "platform/data/field.h"

namespace {
// Parameter type codes, cast once here because param() is given its type as a plain number.
const int kSmall = int(TFieldType::ftSmallint);
const int kDate = int(TFieldType::ftDateTime);
const int kFloat = int(TFieldType::ftFloat);
const int kText = int(TFieldType::ftString);

// Spells the kinds in this file's own words, so the expected lists below do not follow
// VarTypeName, which words some of them otherwise (UnicodeString for UString, Array Byte for
// Binary). A kind without a case here falls back to that name.
QString kindName(VarType t)
{
    switch (t) {
    case VarType::SmallInt:
        return "SmallInt";
    case VarType::Integer:
        return "Integer";
    case VarType::Int64:
        return "Int64";
    case VarType::Double:
        return "Double";
    case VarType::Date:
        return "Date";
    case VarType::UString:
        return "UString";
    case VarType::Binary:
        return "Binary";
    default:
        return VarTypeName(t);
    }
}

// Flattens the columns to one line, so a single comparison covers name, kind, width and order: a
// UString column nom_mpio of size 30 gives "nom_mpio:UString(30)". A size of 0 leaves the
// parentheses out, as in "TXT_ERRO:UString".
QString columnsText(const Answer& a)
{
    QStringList l;
    for (const ResultColumn& c : a.columns)
        l << QString("%1:%2%3").arg(c.name, kindName(c.type),
                                    c.size ? QString("(%1)").arg(c.size) : QString());
    return l.join(' ');
}

// Contracts hired within the dates, or ended within them and marked 'I'. Both date names occur
// twice, so three parameters fill five placeholders: fecdesde, fechasta, fecdesde, fechasta,
// codempre. The tests below read cells by their position in this SELECT list, so a column added or
// moved here shifts them.
const char* const kSelection =
    "SELECT PA.COD_EMPR, CO.COD_EMPL, CO.NRO_CONT, CO.COD_CCOS, CO.FEC_INGR, CO.FEC_DEJA, "
    "CO.COD_MDEJ, CO.TIP_CONT, CO.IND_ACTI,\n"
    "       CO.ACT_USUA, CO.ACT_HORA, CO.ACT_ESTA, PA.SAL_MINL, CO.SUE_BASI, CO.COD_TNOM, "
    "CO.COD_GPRO, CO.RMT_NIVE,\n"
    "       CO.COD_NIV1, CO.COD_NIV2, CO.COD_NIV3, CO.COD_NIV4, CO.COD_NIV5, CO.COD_NIV6, "
    "CO.COD_NIV7, CO.FEC_CONT\n"
    "FROM NM_PARAM PA, NM_CONTR CO\n"
    "WHERE CO.COD_EMPR = PA.COD_EMPR AND ((fec_ingr >= :fecdesde  and CO.fec_ingr <= :fechasta) "
    "or\n"
    "((CO.fec_deja >= :fecdesde and CO.fec_deja <= :fechasta ) and CO.ind_acti =  'I' ))\n"
    "and PA.cod_empr = :codempre";
} // namespace

class ProviderTest : public ServerFixture
{
protected:
    // The base fixture goes first, because login() needs the session it prepares. A login that
    // does not answer 0 is a fatal failure here, and the test body is then not run.
    void SetUp() override
    {
        ServerFixture::SetUp();
        ASSERT_EQ(login("DEMO", password, 1), 0);
    }
    // The three parameters of kSelection, under its placeholder names without the colon. The
    // statement compares with >= and <=, so both the 1st and the 31st of March belong to the
    // range. The company is narrowed to 16 bits to travel as a SmallInt.
    VariantArray range(int company)
    {
        return {param("fecdesde", kDate, Variant(EncodeDate(2024, 3, 1))),
                param("fechasta", kDate, Variant(EncodeDate(2024, 3, 31))),
                param("codempre", kSmall, Variant::fromSmallInt(std::int16_t(company)))};
    }
};

// These opens send an empty text, so the statement is the provider's own. The whole column list is
// compared, with its order and the case of its names, unlike the prefix check made on client texts
// in the next test.
TEST_F(ProviderTest, ServerStatementsAnswerTheirDeclaredFields)
{
    struct Case
    {
        const char* provider;
        VariantArray params;
        const char* columns;
        // Zero is a real expectation: DtsPGnDloge must still describe its seven fields when it has
        // no row to take their kinds from.
        int rows;
    } cases[] = {
        {"DtsPGnMpio",
         {},
         "cod_pais:SmallInt cod_dpto:SmallInt cod_mpio:SmallInt "
         "nom_mpio:UString(30)",
         1},
        {"DtsPGnDpto", {}, "cod_dpto:SmallInt nom_mpio:UString(30) cod_pais:SmallInt", 1},
        {"DtsGnEmpre",
         {param("PSM_COD_EMPR", kSmall, Variant::fromSmallInt(1))},
         "COD_EMPR:SmallInt INI_EMPR:UString(10) NOM_EMPR:UString(80) BMP_REPO:Binary "
         "NIT_EMPR:Double PAI_EMPR:SmallInt",
         1},
        {"DtsPGnDloge",
         {param("PSM_COD_EMPR", kSmall, Variant::fromSmallInt(1)),
          param("PIN_RMT_LOGP", 3, Variant::fromInteger(1))},
         "COD_EMPR:SmallInt RMT_LOGP:Integer COD_USUA:UString(8) COD_PROG:UString(8) "
         "FEC_PROC:Date RMT_ERRO:Integer TXT_ERRO:UString",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.provider);
        Answer a = open(c.provider, "", c.params);
        // A failed ASSERT leaves the whole test, not just this case, so the cases after it do not
        // run; the EXPECT checks below let the loop go on.
        ASSERT_TRUE(a.ok) << a.message.toStdString();
        EXPECT_EQ(columnsText(a).toStdString(), c.columns);
        EXPECT_EQ(a.rows.size(), c.rows);
    }
    // The department's name travels under nom_mpio.
    EXPECT_EQ(open("DtsPGnDpto", "").rows[0][1].toString(), "ANTIOQUIA");
}

TEST_F(ProviderTest, ListingStatementsAnswerTypedRows)
{
    Answer sel = open("DtsPNmRiret", kSelection, range(1));
    ASSERT_TRUE(sel.ok) << sel.message.toStdString();
    // Fatal on purpose: the cell checks further down index rows[0], which must exist.
    ASSERT_EQ(sel.rows.size(), 2); // the hire and the termination of March
    EXPECT_TRUE(columnsText(sel).startsWith(
        "COD_EMPR:SmallInt COD_EMPL:Double NRO_CONT:UString(12) COD_CCOS:SmallInt "
        "FEC_INGR:Date FEC_DEJA:Date COD_MDEJ:UString(5) TIP_CONT:UString(1)"))
        << columnsText(sel).toStdString();
    // Looks at the cell itself, since the column list only tells the kind announced for it. Index
    // 0 is PA.COD_EMPR and index 16 is CO.RMT_NIVE, counted along the SELECT list of kSelection.
    EXPECT_EQ(sel.rows[0][0].type(), VarType::SmallInt);
    EXPECT_EQ(sel.rows[0][16].type(), VarType::Integer); // RMT_NIVE

    struct Case
    {
        const char* provider;
        const char* text;
        VariantArray params;
        // Only the start of the list has to match: the first case selects ten columns and names
        // seven.
        const char* firstColumns;
        int rows;
    } cases[] = {
        {"DtsPBiEmple",
         "select   cod_empr,cod_empl, nom_empl, ape_empl, fec_naci, sex_empl,"
         "pai_resi, dto_resi, mpi_resi, loc_resi\nfrom     bi_emple\n"
         "where  cod_empr = :cod_empr",
         {param("cod_empr", kSmall, Variant::fromSmallInt(1))},
         "cod_empr:SmallInt cod_empl:Double nom_empl:UString(25) ape_empl:UString(25) "
         "fec_naci:Date sex_empl:UString(1) pai_resi:SmallInt",
         1},
        {"DtsPGnCcost",
         "select  cod_empr,cod_ccos,nom_ccos\nfrom    gn_ccost\n"
         "where cod_empr = :pcodempr",
         {param("pcodempr", kSmall, Variant::fromSmallInt(1))},
         "cod_empr:SmallInt cod_ccos:SmallInt nom_ccos:UString(90)",
         1},
        {"DtsPNmMdeja",
         "select cod_empr,cod_mdej,nom_mdej\nfrom    nm_mdeja",
         {},
         "cod_empr:SmallInt cod_mdej:UString(5) nom_mdej:UString(40)",
         1},
        {"DtsPGnEmpre",
         "SELECT * FROM GN_EMPRE WHERE COD_EMPR = :PCODEMPR",
         {param("PCODEMPR", kSmall, Variant::fromSmallInt(12))},
         "COD_EMPR:SmallInt NOM_EMPR:UString(80) EMP_DEFA:UString(1)",
         1},
        {"DtsPNmDecon",
         "SELECT DE.COD_VARI, DE.VAL_VARI\n  FROM NM_DECON DE\n WHERE "
         "DE.COD_EMPR =:PSMCOD_MPR AND DE.COD_EMPL =:PFLCOD_EMPL AND "
         "DE.NRO_CONT =:PSTNRO_CONT AND\n       DE.COD_VARI = :PSTCOD_VARI",
         {param("PSMCOD_MPR", kSmall, Variant::fromSmallInt(1)),
          param("PFLCOD_EMPL", kFloat, Variant(1001.0)),
          param("PSTNRO_CONT", kText, Variant("2024000001")),
          param("PSTCOD_VARI", kText, Variant("REC_SBOE"))},
         "COD_VARI:UString(8) VAL_VARI:UString(20)",
         1},
        {"DtsPTemporal",
         "select  cod_pais,cod_dpto,nom_mpio from gn_divip where  cod_mpio =  0",
         {},
         "cod_pais:SmallInt cod_dpto:SmallInt nom_mpio:UString(30)",
         1},
        {"DtsPTemporal", "SELECT COUNT(COD_EMPR) AS CONTEO FROM GN_DLOGE", {}, "CONTEO:Integer", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Answer a = open(c.provider, c.text, c.params);
        ASSERT_TRUE(a.ok) << a.message.toStdString();
        // Client texts answer the schema's column names; the client matches them without case.
        EXPECT_TRUE(
            columnsText(a).toUpper().startsWith(QString::fromUtf8(c.firstColumns).toUpper()))
            << columnsText(a).toStdString();
        EXPECT_EQ(a.rows.size(), c.rows);
    }
}

// The refusals fall into three groups: not a SELECT, more than one statement, and a reserved
// table. The harder cases hide the second statement behind comments, put a DELETE after a WITH, or
// name the reserved table in lower case inside a subquery.
TEST_F(ProviderTest, OnlyOneReadOnlySelectRuns)
{
    struct Case
    {
        const char* text;
        // A fragment looked for inside the answer's message, so the wording around it may change
        // without touching the cases.
        const char* message;
    } cases[] = {
        {"UPDATE NM_CONTR SET SUE_BASI = 0", "solo ejecuta una única sentencia SELECT"},
        {"DELETE FROM NM_CONTR", "solo ejecuta una única sentencia SELECT"},
        {"SELECT 1; DELETE FROM NM_CONTR", "más de una instrucción"},
        {"SELECT 1 /* x */; /* y */ DELETE FROM NM_CONTR", "más de una instrucción"},
        {"SELECT 1 -- nada\n; UPDATE NM_CONTR SET IND_ACTI = 'I'", "más de una instrucción"},
        {"WITH x AS (SELECT 1) DELETE FROM NM_CONTR", "solo ejecuta una única sentencia SELECT"},
        {"PRAGMA writable_schema = 1", "solo ejecuta una única sentencia SELECT"},
        {"ATTACH DATABASE '/tmp/x.db' AS x", "solo ejecuta una única sentencia SELECT"},
        {"SELECT HAS_CLAV FROM SV_USUAR", "tablas reservadas"},
        {"SELECT * FROM NM_CONTR WHERE COD_EMPL IN (SELECT CAN_FALL FROM sv_usuar)",
         "tablas reservadas"},
        {"SELECT name FROM sqlite_master", "tablas reservadas"},
        {"SELEC 1", "solo ejecuta una única sentencia SELECT"},
        {"", "necesita la sentencia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Answer a = open("DtsPTemporal", c.text);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(c.message))) << a.message.toStdString();
    }
    // Read directly from the database, not through a provider. The three contracts must still be
    // there, which would not hold if one of the DELETE cases had run before being refused.
    EXPECT_EQ(session->database().scalar("SELECT COUNT(*) FROM NM_CONTR").toInt(), 3);
    // Trailing blanks, semicolons and comments are fine.
    EXPECT_TRUE(open("DtsPTemporal", "SELECT COD_PAIS FROM GN_PAISE ;  -- fin\n").ok);
}

TEST_F(ProviderTest, CompanyParametersMustBeGranted)
{
    // Company 12 is permitted; 3 is granted without the program's permission, 2 not granted;
    // any of the company parameter names is checked.
    EXPECT_TRUE(open("DtsPNmRiret", kSelection, range(12)).ok);
    // Both companies must get the same words, although the reason differs; only the number in the
    // message changes.
    for (int company : {2, 3}) {
        Answer refused = open("DtsPNmRiret", kSelection, range(company));
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.message,
                  QString("El usuario DEMO no tiene permiso para usar el programa ZNMRIRET en la "
                          "empresa %1. Pida el permiso al administrador de la nómina.")
                      .arg(company));
    }
    for (const char* name : {"codempre", "COD_EMPR", "pcodempr", "PCODEMPR", "PSM_COD_EMPR",
                             "PSMCOD_MPR", "psmcod_mpr"}) {
        SCOPED_TRACE(name);
        // The statement reads no table, so only the parameter can cause the refusal. Were it run,
        // 1 = 2 would simply give an answer with no rows and ok set.
        Answer a = open("DtsPTemporal", QString("SELECT 1 WHERE 1 = :%1").arg(name),
                        {param(name, kSmall, Variant::fromSmallInt(2))});
        EXPECT_FALSE(a.ok);
    }
    // The check also covers a provider that runs its own statement, with no text from the client.
    EXPECT_FALSE(
        open("DtsGnEmpre", "", {param("PSM_COD_EMPR", kSmall, Variant::fromSmallInt(2))}).ok);
}

TEST_F(ProviderTest, ParametersAreBoundNeverSpliced)
{
    // A value that looks like SQL stays a value.
    Answer a = open("DtsPNmDecon", "SELECT COD_VARI FROM NM_DECON WHERE COD_VARI = :PSTCOD_VARI",
                    {param("PSTCOD_VARI", kText, Variant("x' OR '1'='1"))});
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    // Pasted between quotes, the value would make the condition COD_VARI = 'x' OR '1'='1', true
    // for each row, and NM_DECON does hold rows, as the listing test shows. Bound, it is compared
    // whole and matches none.
    EXPECT_EQ(a.rows.size(), 0);
    // A placeholder without its parameter is an error, not a silent null.
    Answer missing = open("DtsPNmDecon", "SELECT COD_VARI FROM NM_DECON WHERE COD_VARI = :PSTX");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.message.contains("PSTX"));
}

TEST_F(ProviderTest, NothingButTheLoginBeforeASession)
{
    // A fresh session on the same configuration drops the login made in SetUp.
    session = std::make_unique<AppServerSession>(config);
    EXPECT_FALSE(open("DtsPGnDpto", "").ok);
    for (const char* method : {"AsignaEmpresa", "EjecutarSQL", "GenerarRMT", "DiviPol",
                               "ActualizarSalidas", "ExecRemoteFunction", "ExistenNotas"}) {
        SCOPED_TRACE(method);
        // A refused method surfaces as an Exception through call(), whereas open() reports its
        // refusal in ok and message.
        EXPECT_THROW(call(method, {Variant(), Variant(), Variant()}), Exception);
    }
    // This one is accepted without a login, and its first argument is kept in the session state.
    EXPECT_NO_THROW(call("Set_Appserver", {Variant("TCP"), Variant("localhost")}));
    EXPECT_EQ(session->state().protocol, "TCP");
}

// A plain TEST, because the conversion works on text alone and needs neither server nor session.
TEST(StatementText, NamedParametersBecomePositional)
{
    struct Case
    {
        const char* in;
        const char* sql;
        // The names in order of appearance, joined by blanks, one for each question mark. A
        // repeated name is listed again: two uses of :f give two marks and "f f", so values can be
        // bound by position. Colons inside quotes, comments or a :: cast yield no name, and a
        // doubled quote does not end its literal.
        const char* names;
    } cases[] = {
        {"a = :x and b = :Y_1", "a = ? and b = ?", "x Y_1"},
        {"a = ':no' and b=:si", "a = ':no' and b=?", "si"},
        {"a = 'it''s :no' -- :no\n/* :no */ :si", "a = 'it''s :no' -- :no\n/* :no */ ?", "si"},
        {"x::int = :p", "x::int = ?", "p"},
        {"a >= :f and a <= :f", "a >= ? and a <= ?", "f f"},
    };
    for (const Case& c : cases) {
        PositionalText p = ToPositional(QString::fromUtf8(c.in));
        EXPECT_EQ(p.sql, QString::fromUtf8(c.sql));
        EXPECT_EQ(p.names.join(' '), QString::fromUtf8(c.names));
    }
}
