// Fuzz target: the XML dataset packet reader. Any bytes (or the text they decode to, for inputs
// of odd length) are either loaded, into a dataset without fields and into one whose fields are
// declared, or refused with a database error; a packet loaded is written again, and what is
// written loads and writes back as the same bytes.
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/data/xmlpacket.h"

#include <cstdint>
#include <cstdlib>

namespace {

void load(TClientDataSet& ds, const QByteArray& bytes, bool asText)
{
    if (asText)
        LoadXmlPacket(ds, QString::fromUtf8(bytes));
    else
        LoadXmlPacket(ds, bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool asText = size % 2 == 1;
    TClientDataSet packet;
    packet.SetName(QStringLiteral("Paquete"));
    bool loaded = false;
    try {
        load(packet, bytes, asText);
        loaded = true;
    } catch (const EDatabaseError&) {
    }
    if (loaded) {
        const QByteArray written = DataSetToXmlPacket(packet);
        TClientDataSet again;
        again.SetName(QStringLiteral("Copia"));
        try {
            LoadXmlPacket(again, written);
        } catch (const EDatabaseError&) {
            std::abort(); // what the writer wrote is refused by the reader
        }
        if (DataSetToXmlPacket(again) != written)
            std::abort();
    }

    // Declared fields are filled by name; a packet value that does not fit its field is refused
    // as the field's own conversion error.
    TClientDataSet declared;
    declared.SetName(QStringLiteral("Declarado"));
    declared.AddField(QStringLiteral("COD_EMPL"), TFieldType::ftInteger);
    declared.AddField(QStringLiteral("NOM_EMPL"), TFieldType::ftString, 25);
    declared.AddField(QStringLiteral("FEC_INGR"), TFieldType::ftDateTime);
    try {
        load(declared, bytes, asText);
        for (declared.First(); !declared.Eof(); declared.Next())
            (void)declared.FieldByName(QStringLiteral("NOM_EMPL"))->AsString();
    } catch (const Exception&) {
    }
    return 0;
}
