// Calendar helpers of the general library: month and year boundaries, tolerant date building,
// adding amounts of a unit to dates and times, day counts in the actual and the commercial
// 30/360 calendars, elapsed-time text, the timers and the month names.
//
// Dates are the platform's date-time numbers (days since 30/12/1899, time as the fraction). The
// library's own leap-year rule looks only at the two lowest bits of the year (no century rule);
// the final date building is the platform's, so a day that rule accepts and the real calendar
// does not (29/02/1900) fails with the platform's conversion error. Day counts are 16-bit, as
// the callers store them, and a count beyond 32767 wraps to a negative one.
#include "library/UGnLibre.h"
#include "platform/core/exceptions.h"

#include <cmath>

namespace {

std::uint16_t ultimoDiaFebrero(std::uint16_t year)
{
    return TDtmGnLibre::EsBisiesto(year) ? 29 : 28;
}

void descomponer(TDateTime fecha, std::uint16_t& y, std::uint16_t& m, std::uint16_t& d)
{
    int yy, mm, dd;
    DecodeDate(fecha, yy, mm, dd);
    y = std::uint16_t(yy);
    m = std::uint16_t(mm);
    d = std::uint16_t(dd);
}

bool esUltimoDeFebrero(TDateTime fecha)
{
    std::uint16_t y, m, d;
    descomponer(fecha, y, m, d);
    return m == 2 && d == ultimoDiaFebrero(y);
}

// A count of days as the callers store it: the whole part, wrapped to 16 bits. The wrap is taken
// on the whole number, not by converting a double beyond the 16-bit range (which is undefined).
std::int16_t dias16(double dias)
{
    if (!std::isfinite(dias))
        return 0;
    return std::int16_t(std::int64_t(std::fmod(std::trunc(dias), 65536.0)));
}

// The commercial count shared by DiasEntre and DiasEntreConsol; only the start rule differs.
std::int16_t diasComerciales(TDateTime ini, TDateTime fin, bool inicioConsolidado)
{
    std::uint16_t y1, m1, d1, y2, m2, d2;
    descomponer(ini, y1, m1, d1);
    descomponer(fin, y2, m2, d2);
    // The special case covers a start on the last day of February and an end one day before the
    // last day of February. Those dates span whole commercial years. From 29/02/2020 to
    // 27/02/2021, d2 goes from 27 to 28, both days then become 30 and the result is 360, where the
    // general formula would give 360 + 27 - 29 + 1 = 359.
    const bool especial =
        m1 == 2 && m2 == 2 && d1 == ultimoDiaFebrero(y1) && esUltimoDeFebrero(fin + 1.0);
    if (especial) {
        // The extra day is added here, before the limits are applied, so that d2 is recognised as
        // the end of February and becomes 30. That is why this return has no final + 1.
        d2 = std::uint16_t(d2 + 1);
        TDtmGnLibre::ValidarLimFecCalCom(y1, m1, d1);
        TDtmGnLibre::ValidarLimFecCalCom(y2, m2, d2);
        return std::int16_t((y2 - y1) * 360 + (m2 - m1) * 30 + (d2 - d1));
    }
    // A start in February keeps its real day on either path, and a start on a 31st counts as the
    // 30th. From 28/02/2021 to 31/03/2021 the days are 28 and 30, so the count is 30 + 2 + 1 = 33.
    if (inicioConsolidado)
        TDtmGnLibre::ValidarLimFecCalComInic(y1, m1, d1);
    else if (m1 != 2)
        TDtmGnLibre::ValidarLimFecCalCom(y1, m1, d1);
    // The end date is always normalised, February included, and both ends are counted. From
    // 01/02/2021 to 28/02/2021 the end day becomes 30 and the result is 30 - 1 + 1 = 30, a full
    // commercial month.
    TDtmGnLibre::ValidarLimFecCalCom(y2, m2, d2);
    return std::int16_t((y2 - y1) * 360 + (m2 - m1) * 30 + (d2 - d1) + 1);
}

const char* const kMesesLargos[12] = {"ENERO",      "FEBRERO", "MARZO",     "ABRIL",
                                      "MAYO",       "JUNIO",   "JULIO",     "AGOSTO",
                                      "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};
const char* const kMesesCortos[12] = {"ENE", "FEB", "MAR", "ABR", "MAY", "JUN",
                                      "JUL", "AGO", "SEP", "OCT", "NOV", "DIC"};

} // namespace

TDateTime TDtmGnLibre::PrimerDiaDelMes(TDateTime pDTFecha)
{
    int y, m, d;
    DecodeDate(pDTFecha, y, m, d);
    return EncodeDate(y, m, 1);
}

// Goes to the first day of the following month and steps back one day, so no table of month
// lengths is needed. For 31/01/2021, adding a month is limited to 28/02/2021, its first day is
// 01/02/2021, and the day before is 31/01/2021.
TDateTime TDtmGnLibre::UltimoDiaDelMes(TDateTime pDTFecha)
{
    return PrimerDiaDelMes(SumaAFecha(1, QLatin1Char('m'), pDTFecha, false)) - 1.0;
}

TDateTime TDtmGnLibre::EneroPrimero(TDateTime pDTFecha)
{
    return EncodeDate(Year(pDTFecha), 1, 1);
}

TDateTime TDtmGnLibre::DiciembreUltimo(TDateTime pDTFecha)
{
    return EncodeDate(Year(pDTFecha), 12, 31);
}

std::uint16_t TDtmGnLibre::Year(TDateTime pTDFecha)
{
    std::uint16_t y, m, d;
    descomponer(pTDFecha, y, m, d);
    return y;
}

std::uint16_t TDtmGnLibre::Month(TDateTime pTDFecha)
{
    std::uint16_t y, m, d;
    descomponer(pTDFecha, y, m, d);
    return m;
}

std::uint16_t TDtmGnLibre::Day(TDateTime pTDFecha)
{
    std::uint16_t y, m, d;
    descomponer(pTDFecha, y, m, d);
    return d;
}

bool TDtmGnLibre::EsBisiesto(std::uint16_t Year)
{
    return (Year & 3) == 0;
}

// Accepts months outside 1 to 12 by carrying whole years, and lowers a day that is just past the
// end of the month. Year 2021, month 14, day 31 becomes February 2022 and then 28/02/2022; month 0
// is December of the previous year. Other impossible days, such as 0 or 32, reach EncodeDate
// unchanged.
TDateTime TDtmGnLibre::EncodeDateC(std::int16_t pSmAno, std::int16_t pSmMes, std::int16_t pSmDia)
{
    while (pSmMes < 1) {
        pSmMes = std::int16_t(pSmMes + 12);
        pSmAno = std::int16_t(pSmAno - 1);
    }
    while (pSmMes > 12) {
        pSmMes = std::int16_t(pSmMes - 12);
        pSmAno = std::int16_t(pSmAno + 1);
    }
    // This has to follow the month carry, because the limit depends on the final month and, for
    // February, on the final year.
    if (pSmMes == 2 && pSmDia >= 29 && pSmDia <= 31)
        pSmDia = EsBisiesto(std::uint16_t(pSmAno)) ? 29 : 28;
    else if ((pSmMes == 4 || pSmMes == 6 || pSmMes == 9 || pSmMes == 11) && pSmDia == 31)
        pSmDia = 30;
    return EncodeDate(pSmAno, pSmMes, pSmDia);
}

// Units are accepted in either case: A or Y for years, M for months, D for days and S for weeks.
// Years and months are rebuilt through EncodeDateC, so the day is limited to the target month and
// the time of day is lost; days and weeks are plain additions and keep it.
TDateTime TDtmGnLibre::SumaAFecha(std::int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                                  bool pBoAjusteUnDia)
{
    // The adjustment day is added before the unit, so it can change the month the sum starts from.
    // 31/01/2021 plus one month with adjustment starts at 01/02/2021 and gives 01/03/2021.
    if (pBoAjusteUnDia)
        pTDFecha = pTDFecha + 1.0;
    std::uint16_t y, m, d;
    switch (pChUnidad.toUpper().unicode()) {
    case 'A':
    case 'Y':
        descomponer(pTDFecha, y, m, d);
        return EncodeDateC(std::int16_t(y + pSmCantidad), std::int16_t(m), std::int16_t(d));
    case 'M':
        descomponer(pTDFecha, y, m, d);
        return EncodeDateC(std::int16_t(y), std::int16_t(m + pSmCantidad), std::int16_t(d));
    case 'D':
        return pTDFecha + double(pSmCantidad);
    case 'S':
        return pTDFecha + 7.0 * pSmCantidad;
    default:
        throw Exception(QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
    }
}

TDateTime TDtmGnLibre::SumaAFechaComerc(std::int16_t pSmCantidad, QChar pChUnidad,
                                        TDateTime pTDFecha, bool pBoAjusteUnDia, QChar pChTipoCalen)
{
    // Only the unit D with calendar type C, in upper case, gets the commercial treatment. The
    // adjustment flag is passed on untouched here, so the extra day is added once, by SumaAFecha.
    if (pChUnidad.toUpper() != QLatin1Char('D') || pChTipoCalen != QLatin1Char('C'))
        return SumaAFecha(pSmCantidad, pChUnidad, pTDFecha, pBoAjusteUnDia);
    if (pBoAjusteUnDia)
        pTDFecha = pTDFecha + 1.0;
    // Each 31st met between the start and the start plus the amount, both included, pushes the
    // result one day further. 30/01/2021 plus 2 meets 31/01 and gives 02/02/2021. The days added
    // this way are not searched again, and a negative amount skips the loop, leaving a plain
    // subtraction.
    int dias31 = 0;
    for (int i = 0; i <= pSmCantidad; ++i) {
        if (Day(pTDFecha + double(i)) == 31)
            ++dias31;
    }
    return pTDFecha + double(pSmCantidad + dias31);
}

// Changes the day through the references so that a month end counts as day 30. In a leap year
// 28/02 stays 28. The result may be a 30th of February, so the three values serve for day
// arithmetic only and must not go back to EncodeDate.
void TDtmGnLibre::ValidarLimFecCalCom(std::uint16_t& pWoYear, std::uint16_t& pWoMonth,
                                      std::uint16_t& pWoDay)
{
    if (pWoMonth == 2) {
        if (pWoDay == ultimoDiaFebrero(pWoYear))
            pWoDay = 30;
    } else if (pWoDay == 31) {
        pWoDay = 30;
    }
}

void TDtmGnLibre::ValidarLimFecCalComInic(std::uint16_t& pWoYear, std::uint16_t& pWoMonth,
                                          std::uint16_t& pWoDay)
{
    if (pWoDay == 31)
        pWoDay = 30;
}

std::int16_t TDtmGnLibre::DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                                    const QString& pStTipoDeCalentario)
{
    const QChar tipo = pStTipoDeCalentario.isEmpty() ? QChar() : pStTipoDeCalentario.at(0);
    if (tipo == QLatin1Char('A'))
        // Half a millisecond absorbs the representation error of stored times.
        return dias16(std::trunc(std::fabs(pDTFechaFin - pDTFechaIni) + 0.5 / 86400000.0) + 1);
    if (tipo == QLatin1Char('C'))
        return diasComerciales(pDTFechaIni, pDTFechaFin, false);
    return 0;
}

std::int16_t TDtmGnLibre::DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                                          const QString& pStTipoDeCalentario)
{
    const QChar tipo = pStTipoDeCalentario.isEmpty() ? QChar() : pStTipoDeCalentario.at(0);
    if (tipo == QLatin1Char('A'))
        return dias16(pDTFechaFin - pDTFechaIni + 1.0);
    if (tipo == QLatin1Char('C'))
        return diasComerciales(pDTFechaIni, pDTFechaFin, true);
    return 0;
}

// Here M means minutes, S seconds and L milliseconds, unlike the letters of SumaAFecha, and an
// unknown unit leaves the time as it was instead of throwing. The date part of the argument is not
// kept.
TDateTime TDtmGnLibre::SumaATiempo(std::int16_t pSmCantidad, QChar pChUnidad, TDateTime pTDTiempo)
{
    int hh, mm, ss, ms;
    DecodeTime(pTDTiempo, hh, mm, ss, ms);
    std::uint16_t h = std::uint16_t(hh), m = std::uint16_t(mm), s = std::uint16_t(ss),
                  l = std::uint16_t(ms);
    switch (pChUnidad.toUpper().unicode()) {
    case 'H':
        h = std::uint16_t(h + pSmCantidad);
        break;
    case 'M':
        m = std::uint16_t(m + pSmCantidad);
        break;
    case 'S':
        s = std::uint16_t(s + pSmCantidad);
        break;
    case 'L':
        l = std::uint16_t(l + pSmCantidad);
        break;
    default:
        break;
    }
    // The excess is carried upwards from milliseconds to hours, in that order, so each step
    // already includes the carry below it. 10:59:50 plus 15 seconds gives second 65, then minute
    // 60, and ends as 11:00:05.
    s = std::uint16_t(s + l / 1000);
    l = std::uint16_t(l % 1000);
    m = std::uint16_t(m + s / 60);
    s = std::uint16_t(s % 60);
    h = std::uint16_t(h + m / 60);
    m = std::uint16_t(m % 60);
    return EncodeTime(h, m, s, l);
}

// Each unit takes what the larger one left, and the milliseconds that remain are dropped. The
// numbers are not padded: a difference of 1.5 days reads 1D:12H:0M:0S. with its final point.
QString TDtmGnLibre::TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina)
{
    constexpr qint64 kDia = 86400000, kHora = 3600000, kMinuto = 60000, kSegundo = 1000;
    // Rounded to the millisecond the date-time numbers hold: cutting the product would turn
    // 26 hours into 25:59:59 through the representation error of the difference.
    qint64 resto = qint64(std::llround((pDtHorFina - pDtHorInic) * double(kDia)));
    const qint64 dias = resto / kDia;
    resto %= kDia;
    const qint64 horas = resto / kHora;
    resto %= kHora;
    const qint64 minutos = resto / kMinuto;
    resto %= kMinuto;
    const qint64 segundos = resto / kSegundo;
    return QStringLiteral("%1D:%2H:%3M:%4S.").arg(dias).arg(horas).arg(minutos).arg(segundos);
}

TDateTime TDtmGnLibre::Cronometro(std::uint8_t pByCronometro, QChar pChAccion)
{
    // The number is checked before it is used as an index, since the timers are numbered from
    // kPrimerCronometro and the array from 0.
    if (pByCronometro < kPrimerCronometro || pByCronometro > kUltimoCronometro)
        throw EListError(
            QStringLiteral("Número de cronómetro inválido para la función Cronometro: %1 "
                           "(se admiten del %2 al %3)")
                .arg(pByCronometro)
                .arg(kPrimerCronometro)
                .arg(kUltimoCronometro));
    TDateTime& inicio = gDtCronometros[pByCronometro - kPrimerCronometro];
    if (pChAccion == QLatin1Char('I')) {
        inicio = Now();
        return inicio;
    }
    if (pChAccion == QLatin1Char('R'))
        return TDateTime(Now() - inicio);
    throw Exception(QStringLiteral("Accion inválida para la función Cronometro"));
}

void TDtmGnLibre::IniciarCronometro(std::uint8_t pByCronometro)
{
    Cronometro(pByCronometro, QLatin1Char('I'));
}

TDateTime TDtmGnLibre::GetTiempoCronometro(std::uint8_t pByCronometro)
{
    return Cronometro(pByCronometro, QLatin1Char('R'));
}

QString TDtmGnLibre::NombreMes(std::int16_t pSmMes, QChar pChTipo)
{
    // The range check protects the index into the month tables; outside 1 to 12 the name is a null
    // string. Type C gives the full name and any other type the short one, so month 3 is MARZO or
    // MAR.
    if (pSmMes < 1 || pSmMes > 12)
        return QString();
    return QString::fromLatin1(pChTipo == QLatin1Char('C') ? kMesesLargos[pSmMes - 1]
                                                           : kMesesCortos[pSmMes - 1]);
}
