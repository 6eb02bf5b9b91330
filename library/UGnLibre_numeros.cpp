// Number and text helpers of the general library: the three roundings, number formatting
// through the platform's numeric patterns, the fixed-digit number text, date formatting with
// case-blind pattern letters, the number and date tests, fixed-width fields and the
// intersection of two ranges.
//
// Numbers are doubles (see UGnLibre_utiles.h). FormatearNumero writes the sign once in front
// and carries a fraction that rounds up to a whole unit into the whole part (0.999 at two
// decimals is "1,00"), where a digit-by-digit reading would lose it.
#include "library/UGnLibre.h"
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"

#include <cmath>
#include <optional>

namespace {

double parteEntera(double x)
{
    return std::trunc(x);
}
double parteFraccionaria(double x)
{
    return x - std::trunc(x);
}

// Ordering of two bound values: dates and numbers by value, two texts by their characters, a
// text and a number as numbers. Empty or null bounds, and values that cannot be compared,
// give no order.
std::optional<int> compararVariantes(const Variant& a, const Variant& b)
{
    if (a.isClear() || b.isClear())
        return std::nullopt;
    if (a.isText() && b.isText()) {
        const int c = QString::compare(a.rawString(), b.rawString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    try {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

} // namespace

Extended TDtmGnLibre::RedondearFloat(Extended pExNumero, std::int16_t pSmPotenciaDiez)
{
    const float potencia = std::pow(10.0f, float(pSmPotenciaDiez));
    Extended q = pExNumero / potencia;
    q = parteFraccionaria(q) >= 0.5 ? parteEntera(q) + 1 : parteEntera(q);
    return Extended(potencia) * q;
}

Extended TDtmGnLibre::RedondearValor(Extended pNumeroARedondear, std::int32_t pNumeroDeRedondeo,
                                     TTipoRedondeo pTipoRedondeo)
{
    if (pNumeroDeRedondeo == 0)
        throw EConvertError(
            QStringLiteral("El número de redondeo no puede ser cero en la función RedondearValor"));
    double q = pNumeroARedondear / double(pNumeroDeRedondeo);
    const double fraccion = parteFraccionaria(q);
    if (fraccion > 0) {
        switch (pTipoRedondeo) {
        case trNormal:
            q = fraccion >= 0.5 ? parteEntera(q) + 1 : parteEntera(q);
            break;
        case trPorArriba:
            q = parteEntera(q) + 1;
            break;
        case trPorAbajo:
            q = parteEntera(q);
            break;
        }
    }
    return double(pNumeroDeRedondeo) * q;
}

Extended TDtmGnLibre::RedondearVenez(Extended pExNumero)
{
    const double centavos = parteFraccionaria(pExNumero) * 100;
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const double tercero = std::nearbyint(parteFraccionaria(centavos) * 10);
    if (tercero >= 5)
        pExNumero = parteEntera(pExNumero) + (parteEntera(centavos) + 1) / 100;
    const double escala = std::pow(10.0, 2);
    const double n = pExNumero * escala;
    return (parteEntera(n) + parteEntera(parteFraccionaria(n) * 2)) / escala;
}

Extended TDtmGnLibre::FormatearFloat(const QString& pStFormato, Extended pExNumero)
{
    return StrToFloat(FormatFloat(pStFormato, pExNumero));
}

QString TDtmGnLibre::FormatFloatDef(const QString& Format, const Variant& Value, Extended Default)
{
    if (EsNumero(Value))
        return FormatFloat(Format, Value.toDouble());
    return FormatFloat(Format, Default);
}

QString TDtmGnLibre::FStFormatearFlotante(Extended PExValFlot)
{
    QString texto = FloatToStr(PExValFlot);
    const int coma = texto.indexOf(QLatin1Char(','));
    if (coma >= 0)
        texto[coma] = QLatin1Char('.');
    return texto;
}

QString TDtmGnLibre::FormatearNumero(Extended pExNumero, const QString& pStSeparador,
                                     std::int16_t pSmDecimales)
{
    const bool negativo = pExNumero < 0;
    const double magnitud = std::fabs(pExNumero);
    double entero = parteEntera(magnitud);
    // Beyond 15 decimals a double holds no more digits: the rest are written as zeros.
    const int decimales = std::max<int>(0, pSmDecimales);
    const int significativos = std::min(decimales, 15);
    const double escala = std::pow(10.0, significativos);
    double fraccion = std::round(parteFraccionaria(magnitud) * escala);
    if (fraccion >= escala) {
        entero += 1;
        fraccion -= escala;
    }
    QString digitos = QString::number(qint64(fraccion));
    digitos = CorregirLongitud(std::int16_t(significativos), digitos, QLatin1Char('D'),
                               QLatin1Char('0'), QLatin1Char('D'));
    if (significativos == 0)
        digitos.clear();
    digitos += QString(decimales - significativos, QLatin1Char('0'));
    QString texto = QString::number(entero, 'f', 0) + pStSeparador + digitos;
    if (negativo && (entero != 0 || fraccion != 0))
        texto.prepend(QLatin1Char('-'));
    return texto;
}

QString TDtmGnLibre::FormatearFecha(TDateTime pTDFecha, const QString& pStFormato)
{
    return FormatDateTime(pStFormato.toLower(), pTDFecha);
}

bool TDtmGnLibre::EsFecha(const Variant& pVrFecha)
{
    try {
        pVrFecha.toDate();
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

bool TDtmGnLibre::EsNumero(const Variant& pVrNumero)
{
    try {
        pVrNumero.toDouble();
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

QString TDtmGnLibre::CorregirLongitud(std::int16_t pSmLongitud, const QString& pStCadena,
                                      QChar pChTruncamiento, QChar pChRelleno,
                                      QChar pChJustificacion)
{
    const int longitud = pStCadena.length();
    if (longitud == pSmLongitud)
        return pStCadena;
    if (longitud < pSmLongitud) {
        const QString relleno(pSmLongitud - longitud, pChRelleno);
        if (pChJustificacion == QLatin1Char('D'))
            return relleno + pStCadena;
        if (pChJustificacion == QLatin1Char('I'))
            return pStCadena + relleno;
        return QString();
    }
    if (pSmLongitud <= 0)
        return QString();
    if (pChTruncamiento == QLatin1Char('D'))
        return pStCadena.left(pSmLongitud);
    if (pChTruncamiento == QLatin1Char('I'))
        return pStCadena.right(pSmLongitud);
    return QString();
}

TArrayVar TDtmGnLibre::IntersecRangNum(const Variant& pVrRango1Izq, const Variant& pVrRango1Der,
                                       const Variant& pVrRango2Izq, const Variant& pVrRango2Der)
{
    const auto izq = compararVariantes(pVrRango1Izq, pVrRango2Izq);
    const Variant inferior = (izq && *izq > 0) ? pVrRango1Izq : pVrRango2Izq;
    const auto der = compararVariantes(pVrRango1Der, pVrRango2Der);
    const Variant superior = (der && *der < 0) ? pVrRango1Der : pVrRango2Der;
    const auto orden = compararVariantes(inferior, superior);
    if (orden && *orden <= 0)
        return {inferior, superior};
    return {Variant::Null(), Variant::Null()};
}
