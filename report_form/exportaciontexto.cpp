// The text export of a form's dataset.
#include "report_form/exportaciontexto.h"

#include "platform/core/exceptions.h"
#include "platform/data/dataset.h"
#include "platform/os/outputfile.h"
#include "report_form/aplicacion.h"

#include <exception>

QStringList ExportacionTexto::Campos(const TDataSet& dataset, bool accesoTotal, bool mayusculas)
{
    QStringList audit{QStringLiteral("act_usua"), QStringLiteral("act_hora"),
                      QStringLiteral("act_esta")};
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
    const TBookmark mark = ds.GetBookmark();
    QStringList lines;
    std::exception_ptr failure;
    try {
        const QStringList campos = Campos(ds, accesoTotal, mayusculas);
        ds.First();
        while (!ds.Eof()) {
            QStringList values;
            for (const QString& c : campos)
                values << ds.FieldByName(c)->AsString();
            lines << values.join('\t');
            ds.Next();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    OutputFile out(archivo);
    for (const QString& l : lines)
        out.write(l.toLocal8Bit() + "\r\n");
    const bool written = out.commit();
    if (!mark.isNull() && ds.BookmarkValid(mark))
        ds.GotoBookmark(mark);
    ds.EnableControls();
    TAplicacion::SetCursorDefault();
    if (failure)
        std::rethrow_exception(failure);
    if (!written)
        throw EOutOfResources(out.errorString());
}
