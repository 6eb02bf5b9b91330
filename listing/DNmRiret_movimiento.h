// The staff movement of a company month by month: hires, terminations and the headcount at each
// month's end over the 12 (or 24) months ending with a given month, the same months a year
// earlier, the turnover rate of each month and of the whole span, and the same figures broken
// down by cost centre and by department of residence.
//
// The figures are the listing's own: a hire is a contract whose entry date falls in the month; a
// termination, one whose leaving date falls in the month marked "I" (the standard report's
// "Ingresos:" and "Retiros:" of the month's range); a temporary termination, one marked "R"
// (the division summary's "RETIROS TEMPORALES"); the marks "B", "J" and "P" count as neither, as
// in the summary, and their leavings are kept apart (otrasSalidas) so that the headcount adds
// up. A contract is in force at the end of a day when it entered on or before that day and is
// marked "A", or left after that day (an empty leaving date of a contract not marked "A" reads
// as earlier than any day, as in the listing). The turnover rate of a span is its terminations
// over the average of the headcount at its start and at its end, in percent (0 without staff).
//
// Everything is counted on the server by a few aggregate statements sent through the listing's
// provider (its client-text path, under the session's companies): the client reads a few dozen
// grouped rows, never the contracts.
#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <cstdint>

class TDtmNmRiret;

struct MesMovimiento
{
    QDate mes; // first day of the month
    int ingresos = 0;
    int retiros = 0;
    int retirosTemporales = 0;
    int otrasSalidas = 0;
    int inicio = 0; // headcount at the end of the month before
    int fin = 0;    // headcount at the month's end
    double rotacion = 0;
    // The same month a year earlier.
    int ingresosAnterior = 0;
    int retirosAnterior = 0;
    int inicioAnterior = 0;
    int finAnterior = 0;
    double rotacionAnterior = 0;
    // Change of the turnover rate from a year earlier, in percentage points.
    double cambioRotacion() const { return rotacion - rotacionAnterior; }
};

// The figures of a whole span, for the company or for one group of it.
struct TotalMovimiento
{
    int ingresos = 0;
    int retiros = 0;
    int inicio = 0;
    int fin = 0;
    double rotacion = 0;
    int ingresosAnterior = 0;
    int retirosAnterior = 0;
    int inicioAnterior = 0;
    int finAnterior = 0;
    double rotacionAnterior = 0;
    double cambioRotacion() const { return rotacion - rotacionAnterior; }
};

struct GrupoMovimiento : TotalMovimiento
{
    // The cost centre, or the department of residence with its country (0: none).
    int codigo = 0;
    int pais = 0;
    QString nombre;
};

struct MovimientoPersonal
{
    std::int16_t empresa = 0;
    // The months, oldest first, and the span they make.
    QList<MesMovimiento> meses;
    TotalMovimiento total;
    // By turnover rate, highest first (then by code).
    QList<GrupoMovimiento> centros;
    QList<GrupoMovimiento> departamentos;
    // The company has no contract at all: every figure is zero and this says so.
    bool sinContratos = false;
    // The span ends before the company's first contract: refused, no months, this says why.
    bool antesDelPrimero = false;
    QString mensaje;
    bool vacio() const { return meses.isEmpty(); }
};

// The turnover rate of a span: terminations over the average headcount, in percent.
double TasaRotacion(int retiros, int inicio, int fin);

// Computes the figures of the company for the months ending with the month of `hasta` (12 or
// 24), with both breakdowns when asked. Raises an Exception in the clerk's words for a month
// count other than 12 or 24 and for a failure of the server. A span that ends before the
// company's first contract gives no months, antesDelPrimero and the reason; a company with no
// contract gives zero figures with sinContratos and its message.
MovimientoPersonal CalcularMovimiento(TDtmNmRiret& dm, std::int16_t empresa, QDate hasta, int meses,
                                      bool desgloses);

// The month names the figures print with ("ene 2025"), in the session's locale.
QString NombreMesMovimiento(QDate mes);
