// The session's format settings, with the Spanish locale's names as the defaults. Short month
// and day names are the three-letter forms without a dot ("ene", "lun", "mié"), as the Spanish
// locale writes them in dates such as "01-ene-2026".
#include "platform/core/formatsettings.h"

TFormatSettings TFormatSettings::Spanish()
{
    TFormatSettings s;
    s.LongMonthNames = {
        QStringLiteral("enero"),   QStringLiteral("febrero"),   QStringLiteral("marzo"),
        QStringLiteral("abril"),   QStringLiteral("mayo"),      QStringLiteral("junio"),
        QStringLiteral("julio"),   QStringLiteral("agosto"),    QStringLiteral("septiembre"),
        QStringLiteral("octubre"), QStringLiteral("noviembre"), QStringLiteral("diciembre")};
    s.ShortMonthNames = {QStringLiteral("ene"), QStringLiteral("feb"), QStringLiteral("mar"),
                         QStringLiteral("abr"), QStringLiteral("may"), QStringLiteral("jun"),
                         QStringLiteral("jul"), QStringLiteral("ago"), QStringLiteral("sep"),
                         QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dic")};
    s.LongDayNames = {QStringLiteral("domingo"), QStringLiteral("lunes"),
                      QStringLiteral("martes"),  QStringLiteral("miércoles"),
                      QStringLiteral("jueves"),  QStringLiteral("viernes"),
                      QStringLiteral("sábado")};
    s.ShortDayNames = {QStringLiteral("dom"), QStringLiteral("lun"), QStringLiteral("mar"),
                       QStringLiteral("mié"), QStringLiteral("jue"), QStringLiteral("vie"),
                       QStringLiteral("sáb")};
    return s;
}

TFormatSettings& FormatSettings()
{
    static TFormatSettings settings = TFormatSettings::Spanish();
    return settings;
}
