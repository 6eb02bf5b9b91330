// Where zentar-admin reads a password from, never its arguments: a file named by an option
// (its first line; "-" the standard input), else the terminal without echo (asked twice, so a
// typing slip is caught), else the first line of the standard input when it is no terminal (a
// script's pipe). A file that group or others may read is refused: the password would be theirs.
#pragma once

#include <QString>

struct PasswordSource
{
    QString file; // empty: the terminal or the standard input
};

// The password read; raises Exception with the reason in Spanish (nothing read, the two typed
// differ, a file readable by others or unreadable).
QString ReadPassword(const PasswordSource& source, const QString& prompt, bool confirm);
