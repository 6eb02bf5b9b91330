// The direct database connection and its queries on the embedded engine: conditional text per
// engine kind, named parameters, fetched types, the after-connect hook, the installed
// functions, cached inserts with a refused row, and connection errors without the password.
#include "platform/core/exceptions.h"
#include "platform/db/conditionaltext.h"
#include "platform/db/sdatabase.h"
#include "platform/db/squery.h"
#include "platform/db/statementtext.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// googletest finds this by argument-dependent lookup, so it has to stay in the global namespace,
// where QString lives. Inside the unnamed namespace below it would not be found that way, and
// failures would not print the text.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Gives each test its own temporary directory, with a new database file in it, open and holding
// one empty table. googletest builds a new fixture object for each test, so no rows pass from one
// to another.
class BaseDatos : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and googletest then skips the test body, so no test
        // runs on a half-made database.
        ASSERT_TRUE(dir.isValid());
        archivo = dir.filePath(QStringLiteral("prueba.db"));
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // an empty file is an empty database
        f.close();
        db.Database = archivo;
        db.Open();
        // The tests lean on these declarations: the column types decide the field types that a
        // query reports, NOT NULL on COD_EMPR refuses a cached row, and INTEGER PRIMARY KEY makes
        // SQLite number a row inserted without RMT_ERRO.
        db.ExecSQL(QStringLiteral(
            "CREATE TABLE GN_DLOGE (COD_EMPR SMALLINT NOT NULL, RMT_LOGP INTEGER NOT NULL, "
            "COD_USUA CHAR(8) NOT NULL, FEC_PROC TIMESTAMP, RMT_ERRO INTEGER PRIMARY KEY, "
            "VAL_ERRO NUMERIC(12,2), TXT_ERRO TEXT)"));
    }

    // Declared before db, hence destroyed after it: the connection is gone before the directory
    // and its file are removed.
    QTemporaryDir dir;
    QString archivo;
    SDatabase db{QStringLiteral("DBPrueba")};
};

} // namespace

// A section stays, without its markers, when its kind is the one asked for, and otherwise goes
// with its markers. The text around it is not touched, which is why two blanks remain in "FROM T
// WHERE".
TEST(TextoCondicional, SeccionesPorMotor)
{
    struct Caso
    {
        const char* texto;
        const char* motor;
        const char* esperado;
    };
    // With "ORA" the first section of "A{IF MSSQL}1{fi}{IF ORA}2{fi}B" goes and the second leaves
    // its 2, giving "A2B"; with "PG" neither matches and "AB" remains. The words if and fi are
    // read in either case.
    const Caso casos[] = {
        {"FROM T {IF MSSQL}WITH (NOLOCK){fi} WHERE", "MSSQL", "FROM T WITH (NOLOCK) WHERE"},
        {"FROM T {IF MSSQL}WITH (NOLOCK){fi} WHERE", "ORA", "FROM T  WHERE"},
        {"FROM T {IF MSSQL}WITH (NOLOCK){fi} WHERE", "SQLITE", "FROM T  WHERE"},
        {"A{IF MSSQL}1{fi}{IF ORA}2{fi}B", "ORA", "A2B"},
        {"A{IF MSSQL}1{fi}{IF ORA}2{fi}B", "PG", "AB"},
        {"A{if MSSQL}1{FI}B", "MSSQL", "A1B"},
        // The kind as the driver identifier stands: another case is another kind.
        {"A{if mssql}1{FI}B", "MSSQL", "AB"},
        {"A{IF MSSQL}1{fi}B", "mssql", "AB"},
        {"A{IF MSSQL}1{fi}B", "", "AB"},
        {"sin secciones", "MSSQL", "sin secciones"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(QString::fromLatin1(c.esperado),
                  ExpandConditionalText(QString::fromLatin1(c.texto), QString::fromLatin1(c.motor)))
            << c.texto << " / " << c.motor;
    // A section left open, a closing marker with nothing open, and an opening marker without its
    // brace. Each is an error, since guessing where the section ends would send a different
    // statement to the engine.
    for (const char* malo : {"A {IF MSSQL} B", "A {fi} B", "A {IF MSSQL B{fi}"})
        EXPECT_THROW(ExpandConditionalText(QString::fromLatin1(malo), QStringLiteral("MSSQL")),
                     EDatabaseError)
            << malo;
}

// Colons inside a quoted text, in a double-colon cast or in a line comment are not markers. The
// comment ends at the line break, so the markers of the WHERE after it do count.
TEST(TextoCondicional, MarcadoresPosicionales)
{
    const PositionalStatement st = NamedToPositional(QStringLiteral(
        "SELECT ':NO', x::int FROM T -- :TAMPOCO\nWHERE A = :PSM_A AND B = :pst_b OR A = :psm_a"));
    EXPECT_EQ(QStringList({QStringLiteral("PSM_A"), QStringLiteral("pst_b")}), st.names);
    // One entry for each question mark, pointing into names. :PSM_A takes 0, :pst_b takes 1, and
    // :psm_a is the first name again in another case, so it takes 0 and adds no name. Binding goes
    // through this list, because three marks share two values.
    EXPECT_EQ(QList<int>({0, 1, 0}), st.markerIndex);
    EXPECT_EQ(
        QStringLiteral("SELECT ':NO', x::int FROM T -- :TAMPOCO\nWHERE A = ? AND B = ? OR A = ?"),
        st.text);
}

TEST(TextoCondicional, FechasDeSqlite)
{
    const TDateTime fecha = EncodeDateTime(2024, 2, 29, 13, 5, 7, 0);
    EXPECT_EQ(QStringLiteral("2024-02-29 13:05:07.000"), SqliteDateText(fecha));
    struct Caso
    {
        const char* texto;
        bool valida;
    };
    const Caso casos[] = {{"2024-02-29 13:05:07.000", true},
                          {"2024-02-29T13:05:07", true},
                          {"2024-02-29", true},
                          {"2023-02-29", false},
                          {"29/02/2024", false},
                          {"2024-02-29 25:00", false}};
    for (const Caso& c : casos) {
        const auto leida = ParseSqliteDate(QString::fromLatin1(c.texto));
        EXPECT_EQ(c.valida, leida.has_value()) << c.texto;
    }
    // In days: 1e-9 is about 0.09 milliseconds, well under the last digit of the text.
    EXPECT_NEAR(fecha.Value, ParseSqliteDate(QStringLiteral("2024-02-29 13:05:07.000"))->Value,
                1e-9);
}

// The stored form read digit by digit gives, for every day of the calendar's range and the
// times of a day, exactly the value TryEncodeDate and TryEncodeTime give; what is not a date
// is refused as the general reading refuses it.
TEST(TextoCondicional, FechasDeSqliteEnSuFormaFija)
{
    auto leer = [](const QByteArray& t) { return ParseSqliteDateUtf8(t.constData(), t.size()); };
    int dias = 0;
    // Chosen around the calendar's rules: 100, 1900 and 2100 are divisible by 4 but are not leap
    // years, 400, 2000 and 2400 are, and 1 and 9999 end the range. 1899 and 1900 lie on both sides
    // of the zero date.
    for (int y : {1,    2,    3,    4,    99,   100,  101,  399,  400,  401,  1582,
                  1899, 1900, 1999, 2000, 2001, 2023, 2024, 2100, 2400, 9998, 9999}) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= DaysInMonth(y, m); ++d) {
                ++dias;
                TDateTime fecha, hora;
                ASSERT_TRUE(TryEncodeDate(y, m, d, fecha));
                // Padded to four, two and two digits, as in "0001-01-01", because the fixed form
                // is read by position.
                const QByteArray texto = QStringLiteral("%1-%2-%3")
                                             .arg(y, 4, 10, QLatin1Char('0'))
                                             .arg(m, 2, 10, QLatin1Char('0'))
                                             .arg(d, 2, 10, QLatin1Char('0'))
                                             .toLatin1();
                // Exact equality on purpose: two ways of reading one stored text must give the
                // same double, or equal dates would compare as different.
                ASSERT_EQ(leer(texto)->Value, fecha.Value) << texto.constData();
                // Derives a varied time from the day, so that hours, minutes, seconds and
                // milliseconds change without four more loops. Day 29 gives 05:23:17.073: 29 % 24,
                // 203 % 60, 377 % 60 and 1073 % 1000.
                const int h = d % 24, mi = (d * 7) % 60, s = (d * 13) % 60, z = (d * 37) % 1000;
                TryEncodeTime(h, mi, s, z, hora);
                const QByteArray completo = texto + QStringLiteral(" %1:%2:%3.%4")
                                                        .arg(h, 2, 10, QLatin1Char('0'))
                                                        .arg(mi, 2, 10, QLatin1Char('0'))
                                                        .arg(s, 2, 10, QLatin1Char('0'))
                                                        .arg(z, 3, 10, QLatin1Char('0'))
                                                        .toLatin1();
                ASSERT_EQ(leer(completo)->Value, fecha.Value + hora.Value) << completo.constData();
            }
        }
    }
    // Shows that the loops visited 8035 days; a wrong DaysInMonth could otherwise leave days out
    // unnoticed.
    EXPECT_EQ(dias, 22 * 365 + 5); // 4, 400, 2000, 2024 and 2400 are leap years
    struct Caso
    {
        const char* texto;
        bool valida;
    };
    // Mostly one departure from the form at a time: a number out of range, a wrong separator, a
    // short month, a letter among the digits (the second character of "2O24" is the letter O), a
    // fourth digit in the fraction.
    const Caso casos[] = {{"2000-02-29", true},
                          {"1900-02-29", false},
                          {"2023-02-29", false},
                          {"0000-01-01", false},
                          {"2024-13-01", false},
                          {"2024-00-10", false},
                          {"2024-01-00", false},
                          {"2024-04-31", false},
                          {"2024-01-01 23:59", true},
                          {"2024-01-01T23:59:59", true},
                          {"9999-12-31 23:59:59.999", true},
                          {"2024-01-01 24:00", false},
                          {"2024-01-01 23:60", false},
                          {"2024-01-01 23:59:60", false},
                          {"2024-01-01x23:59", false},
                          {"2024-01-01 23-59", false},
                          {"2024-01-01 23:59:5a", false},
                          {"2024-01-01 23:59:59,000", false},
                          {"2024-01-01 23:59:59.9a9", false},
                          {"2024-1-01", false},
                          {"2O24-01-01", false},
                          {"2024-01-01 23:59:59.0000", false},
                          {" 2024-01-01", true}, // the general reading trims blanks
                          {"", false}};
    for (const Caso& c : casos) {
        const QByteArray t(c.texto);
        EXPECT_EQ(leer(t).has_value(), c.valida) << c.texto;
        // The same text goes through the QString reading as well, and both must agree on what is a
        // date.
        EXPECT_EQ(ParseSqliteDate(QString::fromLatin1(t)).has_value(), c.valida) << c.texto;
    }
    // Seconds that are left out count as zero.
    EXPECT_EQ(leer("2024-01-01 23:59")->Value, leer("2024-01-01 23:59:00.000")->Value);
}

TEST_F(BaseDatos, ConsultaConParametrosYTipos)
{
    // Without column names the values go in the order of the table, so the fifth, 1, is RMT_ERRO
    // and 12.5 is VAL_ERRO.
    db.ExecSQL(QStringLiteral("INSERT INTO GN_DLOGE VALUES (?, ?, ?, ?, ?, ?, ?)"),
               {Variant::fromSmallInt(7), Variant(5), Variant("ADMIN   "),
                Variant(EncodeDateTime(2024, 3, 1, 8, 30, 0, 0)), Variant(1), Variant(12.5),
                Variant("uno")});
    SQuery q(&db, QStringLiteral("QryPrueba"));
    // The section for another engine has to be gone before the statement is prepared, since SQLite
    // would refuse WITH (NOLOCK).
    q.SetSQL({QStringLiteral("SELECT * FROM GN_DLOGE {IF MSSQL}WITH (NOLOCK){fi}"),
              QStringLiteral("WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP")});
    // The parameters exist as soon as the text is set, so they can be given values before Open.
    ASSERT_EQ(2, q.Params().Count());
    q.ParamByName(QStringLiteral("PSM_COD_EMPR"))->SetAsSmallInt(7);
    q.ParamByName(QStringLiteral("PIN_RMT_LOGP"))->SetAsInteger(5);
    q.Open();
    ASSERT_EQ(1, q.RecordCount());
    struct Campo
    {
        const char* nombre;
        TFieldType tipo;
        int largo;
    };
    // SQLite stores an integer without its width, so SMALLINT and INTEGER can be told apart only
    // by the declared column type. CHAR(8) likewise gives a fixed text of 8, and NUMERIC(12,2) a
    // floating number. The size is 0 for each type here but the fixed text.
    const Campo campos[] = {
        {"COD_EMPR", TFieldType::ftSmallint, 0},  {"RMT_LOGP", TFieldType::ftInteger, 0},
        {"COD_USUA", TFieldType::ftFixedChar, 8}, {"FEC_PROC", TFieldType::ftDateTime, 0},
        {"VAL_ERRO", TFieldType::ftFloat, 0},     {"TXT_ERRO", TFieldType::ftMemo, 0}};
    for (const Campo& c : campos) {
        const TField* f = q.FieldByName(QString::fromLatin1(c.nombre));
        EXPECT_EQ(c.tipo, f->DataType()) << c.nombre;
        EXPECT_EQ(c.largo, f->Size()) << c.nombre;
    }
    EXPECT_EQ(EncodeDateTime(2024, 3, 1, 8, 30, 0, 0),
              q.FieldByName(QStringLiteral("FEC_PROC"))->AsDateTime());
    EXPECT_DOUBLE_EQ(12.5, q.FieldByName(QStringLiteral("VAL_ERRO"))->AsFloat());

    // A parameter keeps its value when the text keeps its name.
    q.Close();
    // PSM_COD_EMPR returns in lower case and still holds 7 without being set again. PIN_RMT_LOGP
    // is no longer in the text, so its parameter goes and one remains.
    q.SetSQL({QStringLiteral("SELECT COUNT(*) AS CONTEO FROM GN_DLOGE"),
              QStringLiteral("WHERE COD_EMPR = :psm_cod_empr")});
    ASSERT_EQ(1, q.Params().Count());
    EXPECT_EQ(7, q.Params().Items(0)->AsInteger());
    q.Open();
    EXPECT_EQ(1, q.FieldByName(QStringLiteral("CONTEO"))->AsInteger());
}

TEST_F(BaseDatos, FuncionesInstaladasEnSqlite)
{
    db.ExecSQL(QStringLiteral("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, TXT_ERRO) "
                              "VALUES (1, 1, 'A', 'uno')"));
    // The values fill the named markers in their order in the text: "dos" is added to TXT_ERRO,
    // and "a" finds the user 'A' because both sides pass through UPPER.
    db.ExecSQL(QStringLiteral(
                   "UPDATE GN_DLOGE SET TXT_ERRO = TXT_ERRO || CHR(13)||CHR(10) || :PST_TXT_ERRO "
                   "WHERE UPPER(RTRIM(COD_USUA)) = UPPER(:PST_COD_USUA)"),
               {Variant("dos"), Variant("a")});
    SQuery q(&db);
    // SQLite's own UPPER changes ASCII letters only and would leave the ñ as it is, so the "AÑO"
    // expected below shows that the installed function answers. CHR of a null must be null, not an
    // error or a character.
    q.SetSQLText(QStringLiteral("SELECT TXT_ERRO, UPPER('año') AS MAY, CHR(NULL) AS NADA "
                                "FROM GN_DLOGE"));
    q.Open();
    EXPECT_EQ(QStringLiteral("uno\r\ndos"), q.FieldByName(QStringLiteral("TXT_ERRO"))->AsString());
    EXPECT_EQ(QStringLiteral("AÑO"), q.FieldByName(QStringLiteral("MAY"))->AsString());
    EXPECT_TRUE(q.FieldByName(QStringLiteral("NADA"))->IsNull());
}

TEST_F(BaseDatos, ActualizacionesEnCacheConFilaRechazada)
{
    SQuery cache(&db, QStringLiteral("QryCache"));
    // The condition is false for any row: the query brings the columns and no records, and the
    // cache then holds just what is appended here.
    cache.SetSQL({QStringLiteral("SELECT COD_EMPR, RMT_LOGP, COD_USUA, RMT_ERRO, TXT_ERRO"),
                  QStringLiteral("FROM GN_DLOGE"), QStringLiteral("WHERE 1 = 0")});
    cache.SetCachedUpdates(true);
    // RMT_ERRO is left unset by the appends below. Marked in this way, it is numbered by the
    // engine when the row is inserted.
    cache.SetAutoIncField(QStringLiteral("RMT_ERRO"), true);
    cache.Open();
    // The company comes as a Variant so that one call can pass a null; the other columns get valid
    // values, which leaves that null as the one cause of refusal.
    auto agregar = [&](const Variant& empresa, const QString& texto) {
        cache.Append();
        cache.FieldByName(QStringLiteral("COD_EMPR"))->SetAsVariant(empresa);
        cache.FieldByName(QStringLiteral("RMT_LOGP"))->SetAsInteger(9);
        cache.FieldByName(QStringLiteral("COD_USUA"))->SetAsString(QStringLiteral("ADMIN"));
        cache.FieldByName(QStringLiteral("TXT_ERRO"))->SetAsString(texto);
        cache.Post();
    };
    agregar(Variant::fromSmallInt(1), QStringLiteral("primero"));
    agregar(Variant::Null(), QStringLiteral("sin empresa")); // NOT NULL refuses it
    agregar(Variant::fromSmallInt(1), QStringLiteral("tercero"));
    // The row with the null was posted without an error: Post touches the cache alone, and the
    // constraint speaks when the updates are applied.
    EXPECT_EQ(3, cache.ChangeCount());

    // With -1 an error does not stop the run, so "tercero" goes in although the row before it
    // failed. The result is the number of rows refused.
    EXPECT_EQ(1, cache.ApplyUpdates(-1));
    // Applied rows stop being pending and the refused one stays, so applying again does not insert
    // the others twice.
    EXPECT_EQ(1, cache.ChangeCount());
    ASSERT_EQ(1, cache.UpdateErrors().size());
    SQuery leer(&db);
    leer.SetSQLText(QStringLiteral("SELECT TXT_ERRO, RMT_ERRO FROM GN_DLOGE ORDER BY RMT_ERRO"));
    leer.Open();
    ASSERT_EQ(2, leer.RecordCount());
    EXPECT_EQ(QStringLiteral("primero"), leer.FieldByName(QStringLiteral("TXT_ERRO"))->AsString());
    EXPECT_FALSE(leer.FieldByName(QStringLiteral("RMT_ERRO"))->IsNull()); // numbered by the engine

    // The refused row stays pending and goes once it can.
    cache.First();
    // The first record has to be the refused one here. Were it "primero", the row without a
    // company would stay as it was and be refused again, and the next ApplyUpdates would not
    // return 0.
    cache.Edit();
    cache.FieldByName(QStringLiteral("COD_EMPR"))->SetAsSmallInt(2);
    cache.Post();
    EXPECT_EQ(0, cache.ApplyUpdates(-1));
    EXPECT_EQ(0, cache.ChangeCount());
    // The query holds the rows it fetched, so it is closed and opened again to see the third.
    leer.Close();
    leer.Open();
    EXPECT_EQ(3, leer.RecordCount());
}

TEST_F(BaseDatos, ErroresDeSentenciaYConexionDespuesDeConectar)
{
    SQuery q(&db, QStringLiteral("QryMala"));
    q.SetSQLText(QStringLiteral("SELECT * FROM NO_EXISTE"));
    try {
        q.Open();
        FAIL() << "sin error";
    } catch (const EDatabaseError& e) {
        // The message begins with the name given to the query, which tells the reader which one
        // failed.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("QryMala: "))) << e.what();
    }
    EXPECT_FALSE(q.Active());

    // The after-connect hook runs on every connect; an error there leaves it disconnected.
    SDatabase otra;
    otra.Database = archivo;
    int llamadas = 0;
    otra.AfterConnect = [&](SDatabase* s) {
        ++llamadas;
        // Runs a statement through the connection it is given, so the hook must be called once the
        // connection can be used, not before.
        s->ExecSQL(QStringLiteral("SELECT 1"));
    };
    otra.Open();
    otra.Close();
    otra.Open();
    EXPECT_EQ(2, llamadas);
    otra.Close();
    // Not a statement that SQLite knows, so the hook fails after the connection itself was made.
    // Open must pass the error on and undo the connection, or callers would work on one that was
    // only half set up.
    otra.AfterConnect = [](SDatabase* s) { s->ExecSQL(QStringLiteral("SET NOCOUNT OFF")); };
    EXPECT_THROW(otra.Open(), EDatabaseError);
    EXPECT_FALSE(otra.Connected());

    // The before-connect hook may still supply the settings; its error leaves nothing open.
    SDatabase sinAjustes;
    // Database is still empty when Open is called, so the settings must be read after this hook
    // has run.
    sinAjustes.BeforeConnect = [&](SDatabase* s) { s->Database = archivo; };
    sinAjustes.Open();
    EXPECT_TRUE(sinAjustes.Connected());
    sinAjustes.Close();
    // Database keeps the path from the first hook, so the error thrown here is the one reason left
    // for Open to fail.
    sinAjustes.BeforeConnect = [](SDatabase*) { throw EDatabaseError(QStringLiteral("no")); };
    EXPECT_THROW(sinAjustes.Open(), EDatabaseError);
    EXPECT_FALSE(sinAjustes.Connected());
}

// A file damaged after it was written: a page overwritten in the middle of a table, or the file
// cut to half its length. A read that meets the damage part way is an error, never a shorter
// answer; the error says that the file is damaged and to restore the copy.
TEST_F(BaseDatos, ArchivoDanadoSeDiceComoTalYNuncaDaUnaRespuestaCorta)
{
    // One transaction around the 2000 inserts; otherwise SQLite would commit each of them to disk
    // by itself.
    db.ExecSQL(QStringLiteral("BEGIN"));
    // 2000 texts of 200 characters make at least 400000 bytes, so the table covers many pages and
    // the middle of the file falls among its rows.
    for (int i = 0; i < 2000; ++i)
        db.ExecSQL(QStringLiteral("INSERT INTO GN_DLOGE (COD_EMPR, RMT_LOGP, COD_USUA, TXT_ERRO) "
                                  "VALUES (1, ?, 'ADMIN', ?)"),
                   {Variant(i), Variant(QString(200, QLatin1Char('x')))});
    db.ExecSQL(QStringLiteral("COMMIT"));
    // The file is read and overwritten directly below, so the connection must not hold it open.
    db.Close();
    const qint64 largo = QFileInfo(archivo).size();
    const QString esperado = QStringLiteral("QryDanada: El archivo de la base de datos %1 está "
                                            "dañado. Recupere la copia de seguridad de la base "
                                            "de datos, o pida al administrador que la recupere.")
                                 .arg(archivo);
    const struct
    {
        const char* nombre;
        bool cortar;
    } casos[] = {{"página del medio sobrescrita", false}, {"cortado a la mitad", true}};
    // Kept so that each case damages the whole file and not the remains of the case before. A file
    // that does not open gives an empty array, which the size check below catches.
    const QByteArray original = [&] {
        QFile f(archivo);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_EQ(original.size(), largo);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        {
            // The inner block ends this QFile, and with it the bytes are flushed and the file
            // closed, before the database opens it again.
            QFile f(archivo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray danado = original;
            if (c.cortar) {
                danado.truncate(danado.size() / 2);
            } else {
                const qsizetype pagina = 4096;
                // Rounds down to the start of a page: 413696 bytes are 101 pages, the middle is
                // page 50, and the offset 204800. The first page, which holds SQLite's header and
                // the schema, stays whole, so the damage is met while reading rows.
                const qsizetype medio = (danado.size() / pagina / 2) * pagina;
                danado.replace(medio, pagina, QByteArray(pagina, '\xff'));
            }
            f.write(danado);
        }
        // Outside the try: opening a damaged file is expected to work, and the query is what must
        // report it.
        db.Open();
        SQuery q(&db, QStringLiteral("QryDanada"));
        // Ordered by the primary key, the table is read from its beginning, so good rows come
        // before the damage and a short answer would be possible.
        q.SetSQLText(QStringLiteral("SELECT RMT_LOGP, TXT_ERRO FROM GN_DLOGE ORDER BY RMT_ERRO"));
        try {
            q.Open();
            // Not a fatal failure, so the connection is still closed and the other case still
            // runs.
            ADD_FAILURE() << "leyó " << q.RecordCount() << " filas de 2000";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), esperado);
        }
        db.Close();
    }
}

TEST(Conexion, ErroresClarosSinLaClave)
{
    struct Caso
    {
        const char* driver;
        const char* base;
        const char* servidor;
    };
    // Four ways to fail: a path that does not exist, a driver that is not known, no database name,
    // and a server that does not answer. Each reaches its error by another way, and the password
    // must stay out of all four messages.
    const Caso casos[] = {
        {"SQLITE", "/no/existe/zentar.db", ""},
        {"INFORMIX", "x", ""},
        {"SQLITE", "", ""},
        {"PG", "zentar", "127.0.0.1"},
    };
    for (const Caso& c : casos) {
        SDatabase db(QStringLiteral("DBGnLibre"));
        db.SetDriverID(QString::fromLatin1(c.driver));
        db.Database = QString::fromLatin1(c.base);
        db.Server = QString::fromLatin1(c.servidor);
        db.Port = 1; // nothing listens there
        db.UserName = QStringLiteral("zentar");
        db.SetPassword(QStringLiteral("Cl4ve-Secreta"));
        try {
            db.Open();
            FAIL() << c.driver;
        } catch (const EDatabaseError& e) {
            EXPECT_FALSE(e.Message().contains(QStringLiteral("Cl4ve-Secreta"))) << e.what();
            // An empty message would also pass the check for the password, so it is ruled out
            // here.
            EXPECT_FALSE(e.Message().isEmpty());
        }
        EXPECT_FALSE(db.Connected());
    }
    SDatabase db;
    db.SetPassword(QStringLiteral("Cl4ve-Secreta"));
    // The mask has eight asterisks while the password has 13 characters, so the message does not
    // give away its length either.
    EXPECT_EQ(QStringLiteral("fallo con ******** en el texto"),
              db.SafeMessage(QStringLiteral("fallo con Cl4ve-Secreta en el texto")));
}

TEST(Conexion, ParametrosDelTextoExpandidoParaElMotor)
{
    SDatabase db;
    SQuery q(&db, QStringLiteral("QryMotor"));
    // Has one marker outside the section and one inside it, so the number of parameters tells
    // whether the section was kept.
    q.SetSQLText(QStringLiteral("SELECT * FROM T WHERE A = :PSM_A {IF MSSQL}AND B = :PST_B{fi}"));
    struct Paso
    {
        const char* driver;
        int parametros;
    };
    // The order matters: going from 2 back to 1 shows that a parameter leaves with its section.
    // "mssql" gives 1 because the kind is compared with its case. The connection is not opened in
    // this test, so the parameters come from the text alone.
    const Paso pasos[] = {{"SQLITE", 1}, {"MSSQL", 2}, {"mssql", 1}, {"ORA", 1}};
    for (const Paso& p : pasos) {
        db.SetDriverID(QString::fromLatin1(p.driver));
        q.Prepare(); // a prepared text follows a change of the connection's driver
        EXPECT_EQ(p.parametros, q.Params().Count()) << p.driver;
    }
    SDatabase otra;
    otra.SetDriverID(QStringLiteral("MSSQL"));
    // The query was last prepared for ORA. A change of connection must also make it expand the
    // text again, now with the kind of the new one, which brings PST_B back.
    q.SetConnection(&otra);
    q.Prepare();
    EXPECT_EQ(2, q.Params().Count());
}
