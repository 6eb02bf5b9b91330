// The options of znmriret-batch, read from its command line and checked before anything
// else runs: a text that is not a known option, a bad or inverted date, an unknown field of the
// selection, no output or two of them, or an unknown report extension is a usage error (exit
// code 2) with a one-line Spanish message naming what is wrong.
#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct OpcionesLote
{
    enum class Salida
    {
        Ninguna,
        Reporte,
        Plano,
        Texto
    };

    QString perfil; // empty: the demo profile of the installation root
    int empresa = -1;
    QDate desde;
    QDate hasta;
    int tipo = 0;   // 0 standard, 1 division and cost centre, 2 the staff movement
    int meses = 12; // the staff movement's months (12 or 24)
    QString titulo;
    QList<QPair<QString, QString>> donde; // field name (lower case), value
    QStringList orden;                    // field names (lower case)
    Salida salida = Salida::Ninguna;
    QString archivo;
    QString formatoReporte; // "pdf", "rtf", "xlsx", "bmp"
    bool cabezaCierre = false;
    QString errores; // the error report's PDF after a flat file with errors
    bool json = false;
    bool silencioso = false;
    bool ayuda = false;
    bool version = false;
};

// The field names a condition or an order may name: the selection dialog's field list.
QStringList CamposSeleccionLote();

// Reads the arguments (without the program name). False with *error set on a usage error.
// today gives the default range (its month).
bool LeerOpcionesLote(const QStringList& argumentos, QDate hoy, OpcionesLote* opciones,
                      QString* error);

// The text of --help.
QString AyudaLote();
