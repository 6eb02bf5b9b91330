// Fuzz target: the dataset filter. Any text is either a filter that is applied to a few records of
// every kind of field, or is refused with EDatabaseError (a malformed text, an unknown field).
#include "platform/core/exceptions.h"
#include "platform/core/tdatetime.h"
#include "platform/data/clientdataset.h"

#include <cstdint>

namespace {

void fill(TClientDataSet& ds)
{
    ds.AddField(QStringLiteral("cod_pais"), TFieldType::ftSmallint);
    ds.AddField(QStringLiteral("nom_pais"), TFieldType::ftString, 40);
    ds.AddField(QStringLiteral("fec_crea"), TFieldType::ftDateTime);
    ds.AddField(QStringLiteral("val_sala"), TFieldType::ftFloat);
    ds.AddField(QStringLiteral("ind_acti"), TFieldType::ftBoolean);
    ds.AddField(QStringLiteral("nom largo"), TFieldType::ftWideString, 10);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(std::int16_t(0)), Variant("Ninguno"), Variant(EncodeDate(2020, 1, 1)),
                     Variant(1.5), Variant(true), Variant("x")});
    ds.AppendRecord({Variant(std::int16_t(6)), Variant("Venezuela"), Variant::Null(), Variant(-2.0),
                     Variant(false), Variant::Null()});
    ds.AppendRecord({Variant::Null(), Variant("Año 'ñ'"), Variant(EncodeDate(2026, 12, 24)),
                     Variant::Null(), Variant::Null(), Variant("Año")});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    TClientDataSet ds;
    fill(ds);
    try {
        ds.SetFilter(text);
        ds.SetFiltered(true);
        for (ds.First(); !ds.Eof(); ds.Next())
            (void)ds.FieldByName(QStringLiteral("nom_pais"))->AsString();
    } catch (const EDatabaseError&) {
    } catch (const EConvertError&) {
    }
    return 0;
}
