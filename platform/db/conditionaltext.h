// Conditional statement text of the direct database connection: sections written as
// "{IF <kind>}text{fi}" are kept when <kind> is the engine kind of the connection the statement
// runs on, and removed otherwise ("{IF MSSQL}WITH (NOLOCK){fi}" is kept on SQL Server only).
// The markers and the kind are compared without case; a section ends at the first "{fi}"
// after it (sections do not nest). A section left open, or a "{fi}" without its "{IF", raises
// EDatabaseError: a statement cut in an unknown place is never sent.
#pragma once

#include <QString>

QString ExpandConditionalText(const QString& text, const QString& engineKind);
