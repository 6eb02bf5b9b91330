// Comma-text: the list-in-one-text form the server uses for company codes and names. Items are
// separated by commas and also by blanks outside double quotes; an item in double quotes may
// hold commas and blanks, and a doubled quote inside it stands for one quote.
//
// Blanks (any character up to the space) around items are dropped. Every comma marks a place:
// "a,,b", ",a" and "a," give an empty item at the empty place, so that two lists matched by
// position (codes and names) stay aligned. A text of blanks only is the empty list.
#pragma once

#include <QString>
#include <QStringList>

QStringList CommaTextSplit(const QString& text);
// The reverse: items holding blanks, commas or quotes, and empty items, are quoted (quotes
// doubled), so that splitting the result gives the same list.
QString CommaTextJoin(const QStringList& items);
