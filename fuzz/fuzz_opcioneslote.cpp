// Fuzz target: the batch command's options. Any arguments (the input's UTF-8 cut at NUL bytes)
// are either refused with a one-line message that shows no control character or read as options a
// run can stand on: a company, an ordered range, one output with its file and a known report
// extension, known fields only.
#include "batch/opcioneslote.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList args;
    for (const QByteArray& a : bytes.split('\0'))
        args << QString::fromUtf8(a);
    const QDate hoy = QDate(2024, 1, 1).addDays(qint64(size % 800));

    OpcionesLote o;
    QString error;
    const bool ok = LeerOpcionesLote(args, hoy, &o, &error);
    OpcionesLote again;
    QString errorAgain;
    check(LeerOpcionesLote(args, hoy, &again, &errorAgain) == ok && errorAgain == error);
    if (!ok) {
        // One line that shows what it names: no control or format character of the input.
        check(!error.isEmpty());
        for (const char32_t c : error.toUcs4()) {
            const QChar::Category k = QChar::category(c);
            check(k != QChar::Other_Control && k != QChar::Other_Format &&
                  k != QChar::Separator_Line && k != QChar::Separator_Paragraph);
        }
        return 0;
    }
    if (o.ayuda || o.version)
        return 0;
    using Salida = OpcionesLote::Salida;
    check(o.empresa >= 0 && o.empresa <= 32767);
    check(o.desde.isValid() && o.hasta.isValid() && o.desde <= o.hasta);
    check(o.tipo == 0 || o.tipo == 1);
    check(o.salida != Salida::Ninguna && !o.archivo.isEmpty());
    check((o.salida == Salida::Reporte) ==
          QStringList({"pdf", "rtf", "xlsx", "bmp"}).contains(o.formatoReporte));
    check(!o.cabezaCierre || o.salida == Salida::Plano);
    check(o.errores.isEmpty() ||
          (o.salida == Salida::Plano && o.errores.endsWith(".pdf", Qt::CaseInsensitive)));
    const QStringList campos = CamposSeleccionLote();
    for (const auto& [campo, valor] : o.donde)
        check(campos.contains(campo));
    for (const QString& campo : o.orden)
        check(campos.contains(campo));
    return 0;
}
