// Colour values of the suite: a colour is a 32-bit number $00BBGGRR (blue in the high byte) and
// is written as text either by a constant name ("clWhite") or as "$00BBGGRR" in hexadecimal.
#pragma once

#include <QColor>
#include <QString>

#include <cstdint>

std::uint32_t ColorToTColor(const QColor& color);
QColor TColorToColor(std::uint32_t value);
// "clWhite" for a named colour, else "$00BBGGRR" (upper-case hexadecimal, eight digits).
QString ColorToString(const QColor& color);
// Reads a name (without case), "$hex", "0xhex" or a decimal number; false when unreadable.
bool StringToColor(const QString& text, QColor* color);
