// Fuzz target: the date-time pattern language. The first eight bytes are a date value, the rest a
// pattern (and a text to read): formatting with any pattern gives a text, reading any text with
// any short date format gives a date or a refusal.
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    double value = 45000.5;
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    TFormatSettings settings = TFormatSettings::Spanish();
    try {
        (void)FormatDateTime(text, TDateTime(value), settings);
    } catch (const EConvertError&) {
    }
    TDateTime read;
    (void)TryStrToDateTime(text, read, settings);
    (void)TryStrToDate(text, read, settings);
    settings.ShortDateFormat = text;
    (void)TryStrToDate(QStringLiteral("24/12/2026"), read, settings);
    (void)TryStrToDate(QStringLiteral("2026-12-24 10:30"), read, settings);
    try {
        (void)DateToStr(TDateTime(value));
    } catch (const EConvertError&) {
    }
    return 0;
}
