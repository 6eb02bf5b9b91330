// The rows a provider answers, read straight from SQLite: every kind of cell must travel with the
// kind and value the Qt SQL read gave before (declared columns, expressions decided by their
// values, NULLs, non-ASCII texts, texts over their width, 16-bit columns, every date form), and a
// statement that fails while its rows are read answers an error, not fewer rows.
#include "fixture.h"
#include "platform/data/field.h"
#include "platform/remote/wire.h"

#include <QSqlQuery>

namespace {

const int kSmall = int(TFieldType::ftSmallint);

// The table the cases read: one column of each declared kind the schema uses.
const char* const kTabla =
    "CREATE TABLE PR_VALOR (NUM INTEGER NOT NULL, CORTO SMALLINT, ENTERO INTEGER, "
    "GRANDE BIGINT, NOMBRE VARCHAR(5), TEXTO TEXT, FECHA TIMESTAMP, VALOR DOUBLE PRECISION, "
    "DATOS BLOB, COD_EMPR SMALLINT)";

struct Fila
{
    QVariant corto, entero, grande, nombre, texto, fecha, valor, datos;
};

// The answer as the Qt SQL read built it before: declared kinds, and for an expression the kind
// of its values (text over binary over double over whole numbers; a whole number past 32 bits
// makes it Int64; none at all: UString).
QList<ResultColumn> anteriorColumnas(ServerDatabase& db, const QString& sql,
                                     const QVariantList& valores, QList<VariantArray>& filas)
{
    const QList<StatementColumn> cols = DescribeStatement(db.handle(), sql);
    QSqlQuery q = db.exec(sql, valores);
    QList<QVariantList> leidas;
    while (q.next()) {
        QVariantList r;
        for (int i = 0; i < cols.size(); ++i)
            r << q.value(i);
        leidas << r;
    }
    QList<ResultColumn> out;
    for (int i = 0; i < cols.size(); ++i) {
        ColumnKind k = KindFromDeclType(cols[i].declType);
        if (k.type == VarType::Null) {
            bool txt = false, bin = false, dbl = false, ent = false, big = false;
            for (const QVariantList& r : leidas) {
                const QVariant& v = r[i];
                if (v.isNull())
                    continue;
                switch (v.metaType().id()) {
                case QMetaType::LongLong:
                    ent = true;
                    big = big || v.toLongLong() < INT32_MIN || v.toLongLong() > INT32_MAX;
                    break;
                case QMetaType::Double:
                    dbl = true;
                    break;
                case QMetaType::QByteArray:
                    bin = true;
                    break;
                default:
                    txt = true;
                }
            }
            k.type = txt   ? VarType::UString
                     : bin ? VarType::Binary
                     : dbl ? VarType::Double
                     : ent ? (big ? VarType::Int64 : VarType::Integer)
                           : VarType::UString;
        }
        out << ResultColumn{cols[i].name, k.type, k.size};
    }
    for (const QVariantList& r : leidas) {
        VariantArray fila;
        for (int i = 0; i < out.size(); ++i)
            fila.push_back(FromSqlValue(r[i], out[i].type));
        filas << fila;
    }
    return out;
}

// Kind and exact value (dates and doubles bit for bit) of a cell.
std::string exacto(const Variant& v)
{
    return QString("%1 [%2]")
        .arg(VarTypeName(v.type()), QString::fromLatin1(SerializeVariant(v).toHex()))
        .toStdString();
}

} // namespace

class ProviderRowsTest : public ServerFixture
{
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        ASSERT_EQ(login("DEMO", password, 1), 0);
        ServerDatabase& db = session->database();
        db.exec(kTabla);
        const QVariant nulo;
        const Fila filas[] = {
            // Extremes of the whole kinds, accents, ñ and a 4-byte emoji, a full stored date.
            {-32768, 2147483647, qlonglong(9007199254740993LL), QString::fromUtf8("Peña"),
             QString::fromUtf8("ñandú café 😀 Ü"), "2024-03-15 10:30:45.123", 1.25,
             QByteArray("\x00\xff", 2)},
            // A text over its declared width; a date without time; a whole number as a double.
            {32767, -2147483647 - 1, qlonglong(-1), "ABCDEFGHIJ", "", "2024-03-15", 3, nulo},
            // Every column NULL.
            {nulo, nulo, nulo, nulo, nulo, nulo, nulo, nulo},
            // The zero date; an empty and an emoji-only text; minutes with 'T'.
            {0, 0, qlonglong(0), "", QString::fromUtf8("😀"), "1899-12-30 00:00:00.000", 0.0,
             QByteArray()},
            {7, 7, qlonglong(7), "x", "ASCII puro", "2024-03-15T08:05", -0.5, nulo},
            // Forms only the general date reading takes.
            {8, 8, qlonglong(8), "y", "z", " 2024-02-29 23:59:59 ", 1e300, nulo},
            {9, 9, qlonglong(9), "w", "v", "2024-02-29 23:59:59Z", -1e-300, nulo},
            {10, 10, qlonglong(10), "u", "t", "2024-12-31 23:59:59", 2.5, nulo},
        };
        int num = 0;
        for (const Fila& f : filas)
            db.exec(
                "INSERT INTO PR_VALOR VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1)",
                {++num, f.corto, f.entero, f.grande, f.nombre, f.texto, f.fecha, f.valor, f.datos});
    }

    // The provider's answer and the former read of the same statement must agree exactly.
    void comparar(const QString& texto, const char* columnasEsperadas)
    {
        SCOPED_TRACE(texto.toStdString());
        Answer a =
            open("DtsPTemporal", texto, {param("pcodempr", kSmall, Variant::fromSmallInt(1))});
        ASSERT_TRUE(a.ok) << a.message.toStdString();
        QString positional = ToPositional(texto).sql;
        QList<VariantArray> filas;
        const QList<ResultColumn> cols =
            anteriorColumnas(session->database(), positional, {qlonglong(1)}, filas);
        QStringList l;
        for (const ResultColumn& c : a.columns)
            l << QString("%1:%2%3").arg(c.name, VarTypeName(c.type),
                                        c.size ? QString("(%1)").arg(c.size) : QString());
        EXPECT_EQ(l.join(' ').toStdString(), columnasEsperadas);
        ASSERT_EQ(a.columns.size(), cols.size());
        for (int i = 0; i < cols.size(); ++i) {
            EXPECT_EQ(a.columns[i].name, cols[i].name);
            EXPECT_EQ(a.columns[i].type, cols[i].type) << cols[i].name.toStdString();
            EXPECT_EQ(a.columns[i].size, cols[i].size) << cols[i].name.toStdString();
        }
        ASSERT_EQ(a.rows.size(), filas.size());
        for (int r = 0; r < filas.size(); ++r)
            for (int i = 0; i < cols.size(); ++i)
                EXPECT_EQ(exacto(a.rows[r][i]), exacto(filas[r][i]))
                    << "fila " << r + 1 << " " << cols[i].name.toStdString();
    }
};

TEST_F(ProviderRowsTest, DeclaredColumnsTravelAsTheQtReadGaveThem)
{
    comparar("SELECT NUM, CORTO, ENTERO, GRANDE, NOMBRE, TEXTO, FECHA, VALOR, DATOS "
             "FROM PR_VALOR WHERE COD_EMPR = :pcodempr ORDER BY NUM",
             "NUM:Integer CORTO:Smallint ENTERO:Integer GRANDE:Int64 NOMBRE:UnicodeString(5) "
             "TEXTO:UnicodeString FECHA:Date VALOR:Double DATOS:Array Byte");

    // What the comparison rests on, stated outright.
    Answer a = open("DtsPTemporal",
                    "SELECT CORTO, NOMBRE, TEXTO, FECHA FROM PR_VALOR WHERE COD_EMPR = "
                    ":pcodempr ORDER BY NUM",
                    {param("pcodempr", kSmall, Variant::fromSmallInt(1))});
    ASSERT_TRUE(a.ok) << a.message.toStdString();
    ASSERT_EQ(a.rows.size(), 8);
    EXPECT_EQ(a.rows[0][0].type(), VarType::SmallInt);
    EXPECT_EQ(a.rows[0][0].toInteger(), -32768);
    EXPECT_EQ(a.rows[1][0].toInteger(), 32767);
    EXPECT_EQ(a.rows[0][1].toString(), QString::fromUtf8("Peña"));
    EXPECT_EQ(a.rows[0][2].toString(), QString::fromUtf8("ñandú café 😀 Ü"));
    EXPECT_EQ(a.rows[3][2].toString(), QString::fromUtf8("😀"));
    EXPECT_EQ(a.rows[1][1].toString(), "ABCDEFGHIJ"); // the width does not cut the value
    EXPECT_EQ(a.rows[1][2].type(), VarType::UString);
    EXPECT_EQ(a.rows[1][2].toString(), "");
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(a.rows[2][i].isNull()) << i;
    EXPECT_EQ(a.rows[0][3].type(), VarType::Date);
    EXPECT_DOUBLE_EQ(a.rows[0][3].toDate().Value,
                     EncodeDate(2024, 3, 15).Value + EncodeTime(10, 30, 45, 123).Value);
    EXPECT_EQ(a.rows[1][3].toDate().Value, EncodeDate(2024, 3, 15).Value);
    EXPECT_EQ(a.rows[3][3].type(), VarType::Date);
    EXPECT_EQ(a.rows[3][3].toDate().Value, 0.0);
}

TEST_F(ProviderRowsTest, ExpressionsTakeTheKindOfTheirValues)
{
    struct Case
    {
        const char* columnas;
        const char* esperadas;
    } cases[] = {
        {"CORTO + 0 AS E_ENT, GRANDE * 1 AS E_GRANDE, NULL AS E_NADA",
         "E_ENT:Integer E_GRANDE:Int64 E_NADA:UnicodeString"},
        {"NOMBRE || '' AS E_TXT, TEXTO || '¡' AS E_NOASCII, substr(FECHA, 1, 10) AS E_FEC",
         "E_TXT:UnicodeString E_NOASCII:UnicodeString E_FEC:UnicodeString"},
        {"VALOR * 2 AS E_DBL, COALESCE(CORTO, 'x') AS E_MEZCLA, "
         "CASE WHEN NUM > 4 THEN 1 ELSE 1.5 END AS E_NUM",
         "E_DBL:Double E_MEZCLA:UnicodeString E_NUM:Double"},
        // Concatenating bytes gives a text, here not valid UTF-8.
        {"DATOS || X'' AS E_BIN, COALESCE(DATOS, 1) AS E_BINENT, MAX(CORTO, NUM) AS E_MAX",
         "E_BIN:UnicodeString E_BINENT:Array Byte E_MAX:Integer"},
        // An aliased column keeps its declared kind; a cast is an expression.
        {"FECHA AS F, CORTO AS C, CAST(CORTO AS SMALLINT) AS CC", "F:Date C:Smallint CC:Integer"},
    };
    for (const Case& c : cases)
        comparar(QString("SELECT NUM, %1 FROM PR_VALOR WHERE COD_EMPR = :pcodempr ORDER BY NUM")
                     .arg(QString::fromUtf8(c.columnas)),
                 (QString("NUM:Integer ") + c.esperadas).toUtf8().constData());
}

TEST_F(ProviderRowsTest, ValuesThatDoNotFitOrFailWhileReadAreErrors)
{
    ServerDatabase& db = session->database();
    db.exec("INSERT INTO PR_VALOR (NUM, CORTO, FECHA, COD_EMPR) VALUES (20, 40000, NULL, 12)");
    db.exec("INSERT INTO PR_VALOR (NUM, CORTO, FECHA, COD_EMPR) VALUES (21, 1, '15/03/2024', 1)");
    struct Case
    {
        const char* texto;
        const char* mensaje;
    } cases[] = {
        {"SELECT CORTO FROM PR_VALOR WHERE NUM = 20", "no cabe en un entero corto"},
        {"SELECT FECHA FROM PR_VALOR WHERE NUM = 21", "no es una fecha válida"},
        // The second row fails in SQLite itself: no answer with the first row alone.
        {"SELECT abs(X) FROM (SELECT 1 AS X UNION ALL SELECT -9223372036854775807 - 1)",
         "integer overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texto);
        Answer a = open("DtsPTemporal", c.texto);
        EXPECT_FALSE(a.ok) << a.rows.size() << " filas";
        EXPECT_TRUE(a.message.contains(QString::fromUtf8(c.mensaje))) << a.message.toStdString();
    }
}

// The answer's weight bounds declared columns as well as expressions: a selection of plain
// declared texts past the limit is refused with the limit named, and one under it passes.
TEST_F(ProviderRowsTest, DeclaredColumnsPastTheAnswerLimitAreRefused)
{
    ServerDatabase& db = session->database();
    db.setSetting("MEGAS_RESPUESTA", "1");
    const QString largo(2000, QChar(u'ñ'));
    db.transaction();
    for (int i = 0; i < 400; ++i)
        db.exec("INSERT INTO PR_VALOR (NUM, TEXTO, COD_EMPR) VALUES (?, ?, 1)", {1000 + i, largo});
    db.commit();
    const Answer grande = open("DtsPTemporal", "SELECT NUM, TEXTO FROM PR_VALOR WHERE NUM >= 1000");
    EXPECT_FALSE(grande.ok);
    EXPECT_TRUE(grande.message.contains("MEGAS_RESPUESTA")) << grande.message.toStdString();
    const Answer cabe =
        open("DtsPTemporal", "SELECT NUM, TEXTO FROM PR_VALOR WHERE NUM BETWEEN 1000 AND 1099");
    EXPECT_TRUE(cabe.ok) << cabe.message.toStdString();
    EXPECT_EQ(cabe.rows.size(), 100);
}
