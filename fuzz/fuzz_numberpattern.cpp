// Fuzz target: the number pattern language and the printf-like Format. The first eight bytes are
// a number, the rest a pattern: FormatFloat and Format give a text or refuse it with
// EConvertError; reading any text as a number gives a number or a refusal.
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    double value = 1234567.891;
    if (size >= sizeof value) {
        std::memcpy(&value, data, sizeof value);
        data += sizeof value;
        size -= sizeof value;
    }
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    std::int32_t whole = 0;
    std::memcpy(&whole, &value, sizeof whole);
    const TFormatSettings settings = TFormatSettings::Spanish();
    try {
        (void)FormatFloat(text, value, settings);
    } catch (const EConvertError&) {
    }
    try {
        (void)FloatToStr(value, settings);
    } catch (const EConvertError&) {
    }
    try {
        (void)Format(text,
                     {Variant::fromInteger(whole), Variant(value), Variant(QStringLiteral("Año")),
                      Variant::fromInteger(3)},
                     settings);
    } catch (const EConvertError&) {
    }
    double d = 0;
    (void)TryStrToFloat(text, d, settings);
    qint64 i = 0;
    (void)TryStrToInt64(text, i);
    return 0;
}
