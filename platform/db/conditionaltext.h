// Conditional statement text of the direct database connection: sections written as
// "{IF <kind>}text{fi}" are kept when <kind> is the engine kind of the connection the statement
// runs on, and removed otherwise ("{IF MSSQL}WITH (NOLOCK){fi}" is kept on SQL Server only).
// The markers are read without case; the kind is compared exactly as the driver identifier
// stands ("{IF mssql}" is not kept for "MSSQL"), as the concatenation rule compares it. A section
// ends at the first "{fi}" after it (sections do not nest). A section left open, or a "{fi}"
// without its "{IF", raises EDatabaseError: a statement cut in an unknown place is never sent.
#pragma once

#include <QString>

QString ExpandConditionalText(const QString& text, const QString& engineKind);
