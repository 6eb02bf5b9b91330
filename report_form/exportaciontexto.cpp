// The text export of a form's dataset.
//
// The export streams: the exported fields are resolved once, their values read by position a
// block of rows at a time through the dataset's typed readers (the cursor does not move, so no
// scroll event fires and no calculated field is computed), each value turned to its bytes
// directly, and the lines written to the file in blocks as they are made. The bytes are those of
// each field's AsString in the system's 8-bit encoding: a stored UTF-8 text that is valid goes as
// it is (it is what decoding and encoding it again gives when that encoding is UTF-8), numbers
// through AppendFloatText, a date through its text made once per distinct value; any other kind
// of value, and every value when the system's encoding is not UTF-8, through AsString's own path.
#include "report_form/exportaciontexto.h"

#include "platform/core/exceptions.h"
#include "platform/core/formatsettings.h"
#include "platform/core/numberformat.h"
#include "platform/core/utf8text.h"
#include "platform/data/dataset.h"
#include "platform/os/outputfile.h"
#include "report_form/aplicacion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kFilasPorBloque = 512;
constexpr qsizetype kBytesPorEscritura = 256 * 1024;
// Distinct dates whose text is kept; past that the table starts again.
constexpr std::size_t kFechasGuardadas = 1 << 16;

enum class Forma
{
    Texto,  // stored UTF-8 text
    Entero, // a whole number of the field's type
    Real,   // a double
    Fecha,  // a date, a time or both
    Otra    // through the value (currency, single, boolean, binary; everything in another encoding)
};

struct Columna
{
    int campo = 0;
    TFieldType tipo = TFieldType::ftUnknown;
    Forma forma = Forma::Otra;
    std::vector<std::string_view> textos;
    std::vector<std::int64_t> enteros;
    std::vector<double> reales;
    std::array<bool, kFilasPorBloque> nulos{};
    std::unordered_map<std::uint64_t, QByteArray> fechas;
};

// Whether the system's 8-bit encoding, which the export writes, is UTF-8.
bool localEsUtf8()
{
    static const bool utf8 =
        QStringLiteral("\u00e9\u20ac\U0001F600").toLocal8Bit() == QByteArray("\xC3\xA9\xE2\x82\xAC"
                                                                             "\xF0\x9F\x98\x80");
    return utf8;
}

Forma formaDe(TFieldType t)
{
    switch (t) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
        return Forma::Texto;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
        return Forma::Entero;
    case TFieldType::ftFloat:
        return Forma::Real;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return Forma::Fecha;
    default:
        return Forma::Otra;
    }
}

// A whole number as the field's value holds it: the stored number cut to the type's width.
std::int64_t valorEntero(TFieldType t, std::int64_t v)
{
    switch (t) {
    case TFieldType::ftSmallint:
        return std::int16_t(v);
    case TFieldType::ftInteger:
        return std::int32_t(v);
    case TFieldType::ftWord:
        return std::uint16_t(v);
    case TFieldType::ftLongWord:
        return std::uint32_t(v);
    case TFieldType::ftShortint:
        return std::int8_t(v);
    case TFieldType::ftByte:
        return std::uint8_t(v);
    default:
        return v;
    }
}

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no surrogates,
// nothing past U+10FFFF. Decoding such bytes and encoding them again gives them back.
bool utf8Valido(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // Eight plain characters at a time.
        if (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if ((w & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n = 0;
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (end - p <= n)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= n; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += n + 1;
    }
    return true;
}

// A value through the field's own path: what AsString gives, in the system's encoding.
void agregarValor(QByteArray& linea, TDataSet& ds, int fila, int campo)
{
    const Variant v = ds.ValueAt(fila, campo);
    if (v.isClear())
        return;
    if (v.type() == VarType::Binary)
        linea += QString::fromLatin1(v.rawBinary()).toLocal8Bit();
    else
        linea += v.toString().toLocal8Bit();
}

void agregarFecha(QByteArray& linea, Columna& c, double dias)
{
    std::uint64_t clave;
    std::memcpy(&clave, &dias, sizeof clave);
    auto it = c.fechas.find(clave);
    if (it == c.fechas.end()) {
        if (c.fechas.size() >= kFechasGuardadas)
            c.fechas.clear();
        it = c.fechas.emplace(clave, Variant::fromDate(TDateTime(dias)).toString().toLocal8Bit())
                 .first;
    }
    linea += it->second;
}

// Reads the rows first .. first + count - 1 of every column that is read in blocks.
void leerBloque(TDataSet& ds, std::vector<Columna>& columnas, int first, int count)
{
    for (Columna& c : columnas) {
        switch (c.forma) {
        case Forma::Texto:
            c.textos.resize(std::size_t(count));
            ds.TextsAt(c.campo, first, count, c.textos.data());
            break;
        case Forma::Entero:
            c.enteros.resize(std::size_t(count));
            ds.IntegersAt(c.campo, first, count, c.enteros.data(), c.nulos.data());
            break;
        case Forma::Real:
        case Forma::Fecha:
            c.reales.resize(std::size_t(count));
            ds.NumbersAt(c.campo, first, count, c.reales.data(), c.nulos.data());
            break;
        case Forma::Otra:
            break;
        }
    }
}

// Appends the line of the row at block position i (its values separated by tabs, CR LF).
void agregarLinea(QByteArray& salida, TDataSet& ds, std::vector<Columna>& columnas, int fila, int i)
{
    const TFormatSettings& ajustes = FormatSettings();
    bool primera = true;
    for (Columna& c : columnas) {
        if (!primera)
            salida += '\t';
        primera = false;
        switch (c.forma) {
        case Forma::Texto: {
            const std::string_view t = c.textos[std::size_t(i)];
            if (utf8Valido(t))
                salida.append(t.data(), qsizetype(t.size()));
            else
                salida += TextFromUtf8(t.data(), qsizetype(t.size())).toLocal8Bit();
            break;
        }
        case Forma::Entero:
            if (!c.nulos[std::size_t(i)]) {
                char buf[24];
                const auto r = std::to_chars(buf, buf + sizeof buf,
                                             valorEntero(c.tipo, c.enteros[std::size_t(i)]));
                salida.append(buf, r.ptr - buf);
            }
            break;
        case Forma::Real:
            if (!c.nulos[std::size_t(i)])
                AppendFloatText(salida, c.reales[std::size_t(i)], ajustes);
            break;
        case Forma::Fecha:
            if (!c.nulos[std::size_t(i)])
                agregarFecha(salida, c, c.reales[std::size_t(i)]);
            break;
        case Forma::Otra:
            agregarValor(salida, ds, fila, c.campo);
            break;
        }
    }
    salida.append("\r\n", 2);
}

// Writes every row; an error while making a line raises after the lines before it are written.
void escribirFilas(TDataSet& ds, const QStringList& campos, OutputFile& out)
{
    const bool utf8 = localEsUtf8();
    std::vector<Columna> columnas;
    columnas.reserve(std::size_t(campos.size()));
    for (const QString& nombre : campos) {
        const TField* f = ds.FieldByName(nombre);
        Columna c;
        c.campo = f->Index();
        c.tipo = f->DataType();
        c.forma = utf8 ? formaDe(c.tipo) : Forma::Otra;
        columnas.push_back(std::move(c));
    }
    QByteArray salida;
    salida.reserve(kBytesPorEscritura + 64 * 1024);
    const int filas = ds.RecordCount();
    for (int first = 0; first < filas; first += kFilasPorBloque) {
        const int count = std::min(kFilasPorBloque, filas - first);
        leerBloque(ds, columnas, first, count);
        for (int i = 0; i < count; ++i) {
            const qsizetype inicio = salida.size();
            try {
                agregarLinea(salida, ds, columnas, first + i, i);
            } catch (...) {
                salida.truncate(inicio);
                out.write(salida);
                throw;
            }
        }
        if (salida.size() >= kBytesPorEscritura) {
            if (!out.write(salida))
                return;
            salida.clear();
        }
    }
    out.write(salida);
}

} // namespace

// Writes a dataset's rows as tab-separated lines in the local 8-bit encoding, without a heading
// line. Campos chooses the columns; Escribir gathers the rows in memory, writes the file, and
// restores the dataset's position and controls before it raises a read or write error.
QStringList ExportacionTexto::Campos(const TDataSet& dataset, bool accesoTotal, bool mayusculas)
{
    QStringList audit{QStringLiteral("act_usua"), QStringLiteral("act_hora"),
                      QStringLiteral("act_esta")};
    // The contains test below is case-sensitive, so the audit names must have the same case as the
    // dataset's field names.
    if (mayusculas)
        for (QString& a : audit)
            a = a.toUpper();
    QStringList out;
    for (const QString& name : dataset.Fields().FieldNames()) {
        const TField* f = dataset.FindField(name);
        if (!f || f->Calculated() || f->IsLookup())
            continue;
        if (!accesoTotal && audit.contains(f->FieldName()))
            continue;
        out << f->FieldName();
    }
    return out;
}

void ExportacionTexto::Escribir(TDataSet& ds, const QString& archivo, bool accesoTotal,
                                bool mayusculas)
{
    TAplicacion::SetCursorEspera();
    ds.DisableControls();
    OutputFile out(archivo);
    std::exception_ptr failure;
    try {
        // A record being edited is posted first, as moving to the first row would.
        ds.CheckBrowseMode();
        escribirFilas(ds, Campos(ds, accesoTotal, mayusculas), out);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool written = out.commit();
    ds.EnableControls();
    TAplicacion::SetCursorDefault();
    if (failure)
        std::rethrow_exception(failure);
    if (!written)
        throw EOutOfResources(out.errorString());
}
