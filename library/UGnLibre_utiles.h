// The general library's value types for dates, numbers and text: the rounding modes, the
// two-bound range and the word list that the helpers of TDtmGnLibre take and give.
// "Extended" is the helpers' wide float; it is a double here (the platform's number formatting
// works in doubles), which keeps 15 significant digits.
#pragma once

#include "platform/core/variant.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

using Extended = double;

// Rounding modes, in this order: half up, up, down.
enum TTipoRedondeo
{
    trNormal,
    trPorArriba,
    trPorAbajo
};

// Lower and upper bound of a range.
using TArrayVar = std::array<Variant, 2>;

// The words of a phrase.
using TArrayPalabras = QStringList;
