// Fuzz target: the wire decoder. Any bytes either read as a value (whole values) or as the rows of
// a provider (result sets: whole rows, or texts, scalars and other cells each by their own
// reading), or are refused with EConvertError; a value read is written back and reads again as the
// same kind.
#include "platform/core/exceptions.h"
#include "platform/remote/resultset.h"
#include "platform/remote/wire.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const Variant v = DeserializeVariant(bytes);
        if (DeserializeVariant(SerializeVariant(v)).type() != v.type())
            std::abort();
    } catch (const EConvertError&) {
    }
    try {
        ResultSetReader reader(bytes);
        (void)reader.columns();
        std::vector<ResultCell> cells;
        std::vector<Variant> others;
        // Whole rows for inputs of odd length, cell by cell for the others.
        while (size % 2 == 1 && !reader.atEnd() && !reader.columns().isEmpty())
            reader.nextRow(cells, others);
        while (!reader.atEnd()) {
            const char* text = nullptr;
            qsizetype length = 0;
            VarType kind = VarType::Empty;
            std::int64_t whole = 0;
            double real = 0.0;
            if (!reader.nextText(text, length) && !reader.nextScalar(kind, whole, real))
                (void)reader.nextCell();
        }
    } catch (const EConvertError&) {
    }
    return 0;
}
