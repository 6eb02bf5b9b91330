// Comma-text: the list-in-one-text form the server uses for company codes and names. Items are
// separated by commas and also by blanks outside double quotes; an item in double quotes may
// hold commas and blanks, and a doubled quote inside it stands for one quote.
#pragma once

#include <QString>
#include <QStringList>

QStringList CommaTextSplit(const QString& text);
// The reverse: items holding blanks, commas or quotes are quoted (quotes doubled).
QString CommaTextJoin(const QStringList& items);
