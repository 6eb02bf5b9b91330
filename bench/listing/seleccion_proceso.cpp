// zentar-bench-seleccion: a profile aid for the listing's selection as a process (perf,
// heaptrack): not the product, and no figure of it stands for the product's (bench/side_by_side.sh
// times the shipped znmriret-batch and zentar-menu). It logs in to the embedded application
// server over the given database as the module does, opens the company's lookups, runs the
// standard or division selection, computes every derived field of every row and writes the rows
// as CSV (the selection's fields, then the derived names), as the shell writes its joined
// statement.
//   zentar-bench-seleccion --archivo DB --empresa N --desde dd/mm/aaaa --hasta dd/mm/aaaa
//                          [--tipo 0|1] [--salida ARCHIVO] [--usuario U] [--veces N]
// The password is read from ZENTAR_BENCH_CLAVE. Rows and the time of each phase go to stderr;
// --veces repeats the selection in the same session (the peak of a second one).
#include "appserver/appserverconfig.h"
#include "appserver/embeddedserver.h"
#include "appserver/serveridentity.h"
#include "listing/DNmRiret.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/data/field.h"
#include "platform/remote/programlogin.h"
#include "platform/remote/sclientdataset.h"
#include "platform/remote/sdcomconnection.h"
#include "report_form/sesionmodulo.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

double ms(QElapsedTimer& t)
{
    const double r = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    return r;
}

void csvText(std::string& out, std::string_view u)
{
    bool special = false;
    for (char c : u)
        special |= (c == ',') | (c == '"') | (c == '\n');
    if (!special) {
        out.append(u);
        return;
    }
    out += '"';
    for (char c : u) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void digits(std::string& out, int value, int width)
{
    char b[8];
    for (int i = width - 1; i >= 0; --i, value /= 10)
        b[i] = char('0' + value % 10);
    out.append(b, width);
}

// yyyy-mm-dd hh:nn:ss
void csvDateTime(std::string& out, TDateTime d)
{
    int y, m, day, h, n, sec, ms;
    DecodeDateTime(d, y, m, day, h, n, sec, ms);
    digits(out, y, 4);
    out += '-';
    digits(out, m, 2);
    out += '-';
    digits(out, day, 2);
    out += ' ';
    digits(out, h, 2);
    out += ':';
    digits(out, n, 2);
    out += ':';
    digits(out, sec, 2);
}

// Dates without a time (most of a selection's) written from the text of their day, made once.
class CsvDates
{
public:
    void write(std::string& out, TDateTime d)
    {
        if (d.Value != std::trunc(d.Value) || std::fabs(d.Value) > 1e7) {
            csvDateTime(out, d);
            return;
        }
        auto [it, nuevo] = days_.try_emplace(std::int32_t(d.Value));
        if (nuevo) {
            std::string text;
            csvDateTime(text, d);
            std::memcpy(it->second.data(), text.data(), it->second.size());
        }
        out.append(it->second.data(), it->second.size());
    }

private:
    std::unordered_map<std::int32_t, std::array<char, 19>> days_;
};

// How a field's values are written: as they are read without a Variant, or (any other kind)
// through its Variant.
enum class Celda
{
    Texto,
    Fecha,
    Real,
    Entero,
    Otro
};

Celda celdaDe(const TField& f)
{
    if (IsStringType(f.DataType()))
        return Celda::Texto;
    if (f.IsLookup())
        return Celda::Otro;
    switch (DataTypeToVarType(f.DataType())) {
    case VarType::Date:
        return Celda::Fecha;
    case VarType::Double:
        return Celda::Real;
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::Int64:
        return Celda::Entero;
    default:
        return Celda::Otro;
    }
}

void csvInteger(std::string& out, std::int64_t value)
{
    char number[24];
    const auto e = std::to_chars(number, number + sizeof number, value);
    out.append(number, e.ptr - number);
}

// The shortest text of a double (std::to_chars); a whole number whose digits are no longer than
// its exponent form is written as that whole number, which is the same text.
void csvNumber(std::string& out, double value)
{
    if (value != 0.0 && std::fabs(value) < 1e15 && value == std::trunc(value)) {
        const std::int64_t whole = std::int64_t(value);
        int length = 0, zeros = 0;
        bool trailing = true;
        for (std::uint64_t x = whole < 0 ? std::uint64_t(-whole) : std::uint64_t(whole); x;
             x /= 10, ++length) {
            if (trailing && x % 10 == 0)
                ++zeros;
            else
                trailing = false;
        }
        const int significant = length - zeros;
        if (length <= significant + (significant > 1 ? 1 : 0) + 4) {
            csvInteger(out, whole);
            return;
        }
    }
    char number[32];
    const auto e = std::to_chars(number, number + sizeof number, value);
    out.append(number, e.ptr - number);
}

// The values of one field for a block of rows, read at once.
struct Bloque
{
    std::vector<double> numbers;
    std::vector<std::int64_t> integers;
    std::vector<std::string_view> texts;
    std::unique_ptr<bool[]> nulls;
};

// Every row of the selection, its fields in order (derived ones computed), as CSV. The fields are
// read a block of rows at a time, each field's values at once.
void writeCsv(TDataSet& q, std::FILE* f)
{
    constexpr int kFilas = 256;
    std::string out;
    out.reserve(1 << 20);
    const int n = q.FieldCount();
    CsvDates dates;
    std::vector<Celda> celdas;
    std::vector<Bloque> bloques(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        celdas.push_back(celdaDe(*q.Fields()[c]));
        Bloque& b = bloques[std::size_t(c)];
        b.nulls.reset(new bool[kFilas]);
        if (celdas.back() == Celda::Texto)
            b.texts.resize(kFilas);
        else if (celdas.back() == Celda::Entero)
            b.integers.resize(kFilas);
        else
            b.numbers.resize(kFilas);
    }
    const int total = q.RecordCount();
    for (int first = 0; first < total; first += kFilas) {
        const int count = std::min(kFilas, total - first);
        for (int c = 0; c < n; ++c) {
            Bloque& b = bloques[std::size_t(c)];
            switch (celdas[std::size_t(c)]) {
            case Celda::Texto:
                q.TextsAt(c, first, count, b.texts.data());
                break;
            case Celda::Entero:
                q.IntegersAt(c, first, count, b.integers.data(), b.nulls.get());
                break;
            case Celda::Fecha:
            case Celda::Real:
                q.NumbersAt(c, first, count, b.numbers.data(), b.nulls.get());
                break;
            case Celda::Otro:
                break;
            }
        }
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < n; ++c) {
                if (c > 0)
                    out += ',';
                const Bloque& b = bloques[std::size_t(c)];
                switch (celdas[std::size_t(c)]) {
                case Celda::Texto:
                    csvText(out, b.texts[std::size_t(i)]);
                    break;
                case Celda::Fecha:
                    if (!b.nulls[i])
                        dates.write(out, TDateTime(b.numbers[std::size_t(i)]));
                    break;
                case Celda::Real:
                    if (!b.nulls[i])
                        csvNumber(out, b.numbers[std::size_t(i)]);
                    break;
                case Celda::Entero:
                    if (!b.nulls[i])
                        csvInteger(out, b.integers[std::size_t(i)]);
                    break;
                case Celda::Otro: {
                    const Variant v = q.ValueAt(first + i, c);
                    if (v.isClear())
                        break;
                    if (v.type() == VarType::Date)
                        dates.write(out, v.toDate());
                    else if (v.type() == VarType::Double)
                        csvNumber(out, v.rawDouble());
                    else
                        csvInteger(out, v.toInt64());
                    break;
                }
                }
            }
            out += '\n';
            if (out.size() > (1u << 20) - 4096) {
                std::fwrite(out.data(), 1, out.size(), f);
                out.clear();
            }
        }
    }
    std::fwrite(out.data(), 1, out.size(), f);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QElapsedTimer total;
    total.start();
    QString archivo, desde, hasta, salida = QStringLiteral("/dev/null");
    QString usuario = QStringLiteral("DEMO");
    int empresa = 1, tipo = 0, veces = 1;
    const QStringList a = app.arguments();
    for (int i = 1; i + 1 < a.size(); i += 2) {
        const QString& k = a[i];
        const QString& v = a[i + 1];
        if (k == QLatin1String("--archivo"))
            archivo = v;
        else if (k == QLatin1String("--empresa"))
            empresa = v.toInt();
        else if (k == QLatin1String("--desde"))
            desde = v;
        else if (k == QLatin1String("--hasta"))
            hasta = v;
        else if (k == QLatin1String("--tipo"))
            tipo = v.toInt();
        else if (k == QLatin1String("--salida"))
            salida = v;
        else if (k == QLatin1String("--usuario"))
            usuario = v;
        else if (k == QLatin1String("--veces"))
            veces = std::max(1, v.toInt());
    }
    if (archivo.isEmpty() || desde.isEmpty() || hasta.isEmpty()) {
        std::fprintf(stderr, "uso: zentar-bench-seleccion --archivo DB --empresa N --desde "
                             "dd/mm/aaaa --hasta dd/mm/aaaa [--tipo 0|1] [--salida ARCHIVO]\n");
        return 2;
    }
    try {
        QElapsedTimer t;
        t.start();
        AppServerConfig config;
        config.databaseFile = archivo;
        RegisterEmbeddedAppServer(config);
        SDCOMConnection con;
        con.setServerGUID(QString::fromUtf16(ServidorNmRiret::kGUID));
        con.setServerName(QString::fromUtf16(ServidorNmRiret::kName));
        con.Open();
        VariantArray req{Variant(QString()),
                         Variant(usuario),
                         Variant(QString::fromUtf8(qgetenv("ZENTAR_BENCH_CLAVE"))),
                         Variant(QStringLiteral("C")),
                         Variant::fromInteger(empresa),
                         Variant(QStringLiteral("ZNmRiret")),
                         Variant(QStringLiteral("127.0.0.1")),
                         Variant(QStringLiteral("DCOM"))};
        VariantArray args{Variant(req), Variant(), Variant()};
        con.AppServerCall(QStringLiteral("ProgramLogin"), args);
        con.AppServerCall(QStringLiteral("AsignaEmpresa"),
                          VariantArray{Variant(VariantArray{Variant::fromInteger(empresa)})});
        SesionModulo sesion;
        sesion.gSmEmpresaActual = std::int16_t(empresa);
        sesion.gStMotor = VarToStr(args[LoginCall::Result][LoginResult::Motor]);
        TDtmNmRiret dm(sesion);
        dm.SetConexion(&con);
        dm.QryGnEmpre->Params().Items(0)->SetAsSmallInt(std::int16_t(empresa));
        dm.QryGnEmpre->Open();
        const double loginMs = ms(t);
        std::FILE* f = std::fopen(qPrintable(salida), "wb");
        if (!f)
            throw Exception(QStringLiteral("No se puede escribir %1").arg(salida));
        for (int vez = 0; vez < veces; ++vez) {
            // The company's lookups open with the first row's derived fields, as in the form.
            QString d = desde, h = hasta;
            dm.DBQbe1SetupParametros(d, h, tipo, std::int16_t(empresa));
            const double selectMs = ms(t); // the selection and the lookups it opens
            TDataSet& q = *dm.QryNmRiret;
            for (int r = 0; r < q.RecordCount(); ++r)
                (void)q.IsNullAt(r, q.FieldCount() - 1);
            const double deriveMs = ms(t);
            writeCsv(q, f);
            const double writeMs = ms(t);
            std::fprintf(stderr,
                         "filas=%d ingreso_ms=%.1f seleccion_y_busquedas_ms=%.1f "
                         "derivados_ms=%.1f csv_ms=%.1f memoria_filas_MB=%.1f\n",
                         dm.QryNmRiret->RecordCount(), loginMs, selectMs, deriveMs, writeMs,
                         double(dm.QryNmRiret->MemoryUse()) / (1024.0 * 1024.0));
        }
        std::fclose(f);
        std::fprintf(stderr, "total_ms=%.1f\n", double(total.nsecsElapsed()) / 1e6);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    std::fflush(stderr);
    // The process ends here as the benchmark's shell does: its memory goes back with it.
    std::_Exit(0);
}
