// The text export of a dataset: the bytes of every kind of field and value are those of each
// field's AsString in the system's encoding, row by row through the cursor; the cursor stays,
// calculated fields are not computed, an error part way keeps the lines before it, and a file
// that cannot be written leaves the former one as it was.
#include "platform/core/exceptions.h"
#include "platform/core/tdatetime.h"
#include "platform/data/clientdataset.h"
#include "platform/os/outputfile.h"
#include "report_form/exportaciontexto.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

// What the export wrote before it streamed: each row through the cursor, each field by its name
// and AsString, the line joined with tabs and encoded with the system's 8-bit encoding. With
// `fallo`, an error ends it and sets *fallo: the lines made before it are given.
QByteArray PorCursor(TDataSet& ds, bool accesoTotal, bool mayusculas, bool* fallo = nullptr)
{
    QByteArray out;
    const QStringList campos = ExportacionTexto::Campos(ds, accesoTotal, mayusculas);
    try {
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QStringList values;
            for (const QString& c : campos)
                values << ds.FieldByName(c)->AsString();
            out += values.join('\t').toLocal8Bit() + "\r\n";
        }
    } catch (const Exception&) {
        if (!fallo)
            throw;
        *fallo = true;
    }
    return out;
}

QByteArray Leer(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no existe)");
}

using T = TFieldType;

// One field of each kind the dataset stores, the audit fields and a calculated one.
struct Datos : ::testing::Test
{
    TClientDataSet ds;
    QTemporaryDir dir;
    int calculos = 0;

    void SetUp() override
    {
        const struct
        {
            const char* nombre;
            T tipo;
            int tamano;
        } campos[] = {
            {"COD_SMAL", T::ftSmallint, 0},    {"COD_INTE", T::ftInteger, 0},
            {"COD_WORD", T::ftWord, 0},        {"COD_LARG", T::ftLargeint, 0},
            {"COD_LWOR", T::ftLongWord, 0},    {"COD_SHOR", T::ftShortint, 0},
            {"COD_BYTE", T::ftByte, 0},        {"VAL_FLOA", T::ftFloat, 0},
            {"VAL_CURR", T::ftCurrency, 0},    {"VAL_SING", T::ftSingle, 0},
            {"FEC_DATE", T::ftDate, 0},        {"FEC_TIME", T::ftTime, 0},
            {"FEC_DTIM", T::ftDateTime, 0},    {"IND_BOOL", T::ftBoolean, 0},
            {"BIN_BLOB", T::ftBlob, 0},        {"NOM_STRI", T::ftString, 40},
            {"NOM_MEMO", T::ftMemo, 0},        {"NOM_FIXE", T::ftFixedChar, 10},
            {"NOM_WIDE", T::ftWideString, 20}, {"act_usua", T::ftString, 10},
            {"ACT_HORA", T::ftDateTime, 0},
        };
        for (const auto& c : campos)
            ds.AddField(QString::fromLatin1(c.nombre), c.tipo, c.tamano);
        ds.AddCalcField(QStringLiteral("DtfCalc"), T::ftString, 20);
        ds.OnCalcFields = [this](TDataSet& d) {
            ++calculos;
            d.FieldByName(QStringLiteral("DtfCalc"))->SetAsString(QStringLiteral("calculado"));
        };
        ds.CreateDataSet();
    }
    int campo(const char* nombre) { return ds.FieldByName(QString::fromLatin1(nombre))->Index(); }
    void texto(const char* nombre, std::string_view bytes)
    {
        ds.LoadUtf8(campo(nombre), bytes.data(), int(bytes.size()));
    }
    // Rows of every value that has a text of its own.
    void Cargar()
    {
        const double inf = std::numeric_limits<double>::infinity();
        const struct
        {
            std::int64_t entero;
            double real;
            double fecha;
            std::string_view texto;
        } filas[] = {
            {0, 0.0, 0.0, ""},
            {1, 1.0, 45000.0, "Año Núñez Muñoz"},
            {-1, -0.0, 45000.5,
             "\xEF\xBB\xBF"
             "con marca"},
            {40000, 0.1, 0.25, "tab\tdentro\r\ny fin de línea"},
            {70000, 1e15, -1.5, "\xC3(malo"},
            {300, 1e16, 2958465.99999, "\xED\xA0\x80 suplente"},
            {-129, 1234567.89, 36526.000011574, "\xF4\x90\x80\x80 fuera"},
            {4294967296LL, -2.5e-7, 1.0, "\xC0\xAF larga"},
            {std::numeric_limits<std::int64_t>::min(), 999999999999999.5, 73051.0,
             "corta \xE2\x82"},
            {255, std::nan(""), 12.75, std::string_view("nul\0dentro", 10)},
            {-32768, inf, 45000.0, "€ y 😀"},
            {123456789, 100000000000000.5, 45001.0, "ok"},
        };
        ds.BeginLoad();
        int n = 0;
        for (const auto& f : filas) {
            ds.LoadRow();
            for (const char* c : {"COD_SMAL", "COD_INTE", "COD_WORD", "COD_LARG", "COD_LWOR",
                                  "COD_SHOR", "COD_BYTE"})
                ds.LoadInt(campo(c), f.entero);
            ds.LoadDouble(campo("VAL_FLOA"), f.real);
            if (std::isfinite(f.real) && std::fabs(f.real) < 1e14)
                ds.LoadDouble(campo("VAL_CURR"), f.real);
            ds.LoadDouble(campo("VAL_SING"), f.real);
            for (const char* c : {"FEC_DATE", "FEC_TIME", "FEC_DTIM", "ACT_HORA"})
                ds.LoadDate(campo(c), TDateTime(f.fecha));
            ds.LoadBool(campo("IND_BOOL"), n % 2 == 0);
            ds.LoadBytes(campo("BIN_BLOB"), QByteArray("\xFF\x00z\xE9", 4).left(n % 5));
            for (const char* c : {"NOM_STRI", "NOM_MEMO", "NOM_FIXE", "NOM_WIDE", "act_usua"})
                texto(c, f.texto);
            ++n;
        }
        ds.LoadRow(); // every field null
        ds.EndLoad();
    }
    QString archivo(const char* nombre) { return dir.filePath(QString::fromLatin1(nombre)); }
};

TEST_F(Datos, TheBytesAreTheFieldsTextsForEveryKindOfValue)
{
    Cargar();
    // The export under each access and letter case, in arrival order, in an index order and
    // through a filter; the cursor on a row and with no row.
    const struct
    {
        bool accesoTotal, mayusculas;
        const char* indice;
        const char* filtro;
        int fila;
    } casos[] = {
        {false, false, "", "", 3},
        {true, false, "", "", 1},
        {false, true, "", "", 13},
        {true, true, "", "", 0},
        {false, false, "NOM_STRI;VAL_FLOA", "", 5},
        {true, false, "COD_INTE", "COD_INTE > 0", 2},
        {false, false, "", "COD_SMAL = 12345", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.accesoTotal << c.mayusculas << c.indice << c.filtro);
        ds.SetIndexFieldNames(QString::fromLatin1(c.indice));
        ds.SetFilter(QString::fromLatin1(c.filtro));
        ds.SetFiltered(*c.filtro != 0);
        const QByteArray esperado = PorCursor(ds, c.accesoTotal, c.mayusculas);
        if (!ds.IsEmpty())
            ds.SetRecNo(std::min(c.fila, ds.RecordCount()));
        const int recNo = ds.RecNo();
        calculos = 0;
        const QString f = archivo("grilla.txt");
        ExportacionTexto::Escribir(ds, f, c.accesoTotal, c.mayusculas);
        EXPECT_EQ(Leer(f), esperado);
        EXPECT_EQ(ds.RecNo(), recNo);
        EXPECT_EQ(calculos, 0) << "a calculated field that is not exported was computed";
    }
    // The audit fields go only with full access; the calculated field never.
    ds.SetFiltered(false);
    ds.SetIndexFieldNames(QString());
    const QStringList todos = ExportacionTexto::Campos(ds, true, false);
    EXPECT_EQ(todos.size(), 21);
    EXPECT_FALSE(todos.contains(QStringLiteral("DtfCalc")));
    EXPECT_EQ(ExportacionTexto::Campos(ds, false, false).size(), 20); // act_usua out
    EXPECT_EQ(ExportacionTexto::Campos(ds, false, true).size(), 20);  // ACT_HORA out
}

// Many rows, in several blocks of the writer: still the same bytes.
TEST_F(Datos, ManyRowsAreTheSameBytes)
{
    ds.BeginLoad();
    for (int i = 0; i < 5000; ++i) {
        ds.LoadRow();
        ds.LoadInt(campo("COD_INTE"), i * 7919 - 20000000);
        ds.LoadDouble(campo("VAL_FLOA"), i % 3 ? i * 1000.0 : i / 7.0);
        ds.LoadDate(campo("FEC_DATE"), TDateTime(40000 + i % 400));
        ds.LoadDate(campo("FEC_DTIM"), TDateTime(40000 + i / 86400.0));
        const QByteArray t = "nombre " + QByteArray::number(i % 97) + (i % 11 ? "" : " ñ");
        texto("NOM_STRI", std::string_view(t.constData(), std::size_t(t.size())));
    }
    ds.EndLoad();
    const QByteArray esperado = PorCursor(ds, false, false);
    ExportacionTexto::Escribir(ds, archivo("muchas.txt"), false, false);
    EXPECT_EQ(Leer(archivo("muchas.txt")), esperado);
}

// A record being edited is posted before it is exported, as moving to the first row posts it.
TEST_F(Datos, ARecordBeingEditedIsPostedFirst)
{
    Cargar();
    ds.SetRecNo(2);
    ds.Edit();
    ds.FieldByName(QStringLiteral("NOM_STRI"))->SetAsString(QStringLiteral("cambiado"));
    ExportacionTexto::Escribir(ds, archivo("editado.txt"), false, false);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(Leer(archivo("editado.txt")).contains("\tcambiado\t"));
    EXPECT_EQ(Leer(archivo("editado.txt")), PorCursor(ds, false, false));
}

// A value that cannot be given as text (a currency beyond its range) raises after the lines
// before its row are written; the file is complete up to there, not half a line.
TEST_F(Datos, AnErrorPartWayKeepsTheLinesBeforeIt)
{
    ds.BeginLoad();
    for (double v : {1.5, 2.25, 1e300, 4.0}) {
        ds.LoadRow();
        ds.LoadDouble(campo("VAL_CURR"), v);
        texto("NOM_STRI", "antes");
    }
    ds.EndLoad();
    bool fallo = false;
    const QByteArray antes = PorCursor(ds, false, false, &fallo);
    ASSERT_TRUE(fallo);
    EXPECT_EQ(antes.count("\r\n"), 2);
    EXPECT_THROW(ExportacionTexto::Escribir(ds, archivo("error.txt"), false, false), Exception);
    EXPECT_EQ(Leer(archivo("error.txt")), antes);
}

// A disk that fills part way: the error names the file, the former file stays byte for byte and
// no temporary is left beside it.
TEST_F(Datos, AFullDiskKeepsTheFormerFile)
{
    ds.BeginLoad();
    for (int i = 0; i < 20000; ++i) {
        ds.LoadRow();
        ds.LoadInt(campo("COD_INTE"), i);
        texto("NOM_STRI", "una línea que ocupa algo más de espacio");
    }
    ds.EndLoad();
    const QString f = archivo("lleno.txt");
    {
        QFile anterior(f);
        ASSERT_TRUE(anterior.open(QIODevice::WriteOnly));
        anterior.write("el archivo anterior\r\n");
    }
    OutputFileFaults::arm(OutputFileFaults::Point::Write, 400000, ENOSPC);
    try {
        ExportacionTexto::Escribir(ds, f, false, false);
        ADD_FAILURE() << "a full disk was not reported";
    } catch (const EOutOfResources& e) {
        EXPECT_TRUE(e.Message().contains(QDir::toNativeSeparators(f)) || e.Message().contains(f))
            << qPrintable(e.Message());
    }
    OutputFileFaults::disarm();
    EXPECT_EQ(Leer(f), "el archivo anterior\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("lleno.txt")});
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
