// The hand-off text held by the session-parameter library.
#include "suite/zopparams.h"

#include "platform/core/widestring.h"

#include <QString>

namespace {
// Keeps one process-wide text that SetParams replaces and GetParams hands out without clearing it.
QString& handOff()
{
    // Built on first use, so it exists whichever exported function is called first.
    static QString text;
    return text;
}
} // namespace

extern "C" void GetParams(char16_t** text)
{
    if (!text)
        return;
    const QString& t = handOff();
    *text = t.isEmpty() ? nullptr
                        : ZWideStrAllocUnits(reinterpret_cast<const char16_t*>(t.utf16()),
                                             std::uint32_t(t.size()));
}

extern "C" void SetParams(const char16_t* text)
{
    handOff() = ZWideStrToQString(text);
}
