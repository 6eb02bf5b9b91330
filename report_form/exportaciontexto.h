// ExportacionTexto: the text export of a form's dataset: one line per row with the values of
// the exported fields separated by tabs, in the system's code page with CR LF line ends. The
// rows are read by position and written as they are made, a block at a time: the cursor stays
// where it is, and the lines made before an error are still written.
#pragma once

#include <QString>
#include <QStringList>

class TDataSet;

class ExportacionTexto
{
public:
    // The fields exported from a dataset: neither calculated nor lookup fields, and the audit
    // fields "act_usua", "act_hora", "act_esta" (compared exactly; upper case when mayusculas)
    // only with full access.
    static QStringList Campos(const TDataSet& dataset, bool accesoTotal, bool mayusculas);

    // Writes every row of the dataset to the file, replacing it (an OutputFile: a failure leaves
    // a former file as it was). An error while reading rows is raised after the rows read so far
    // have been written; a file that cannot be written raises an out-of-resources error with
    // the file's path and the reason.
    static void Escribir(TDataSet& dataset, const QString& archivo, bool accesoTotal,
                         bool mayusculas);
};
