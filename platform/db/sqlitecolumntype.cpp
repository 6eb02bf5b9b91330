// Declared SQLite column types read as field types.
#include "platform/db/sqlitecolumntype.h"

#include <QByteArray>

namespace {

// The width in "NAME(n)" or "NAME(n, m)", 0 when there is none.
int widthOf(const QByteArray& t)
{
    // Reading stops at the first character that is not a digit, so "NUMERIC(10, 2)" gives 10 and
    // the scale is ignored. Blanks are skipped only before the first digit.
    const qsizetype open = t.indexOf('(');
    if (open < 0)
        return 0;
    int n = 0;
    bool any = false;
    for (qsizetype i = open + 1; i < t.size(); ++i) {
        const char c = t.at(i);
        if (c == ' ' && !any)
            continue;
        if (c < '0' || c > '9')
            break;
        any = true;
        // Tested before the multiplication so that n cannot overflow an int: the largest n let
        // through gives 1000000009. A longer number counts as no width.
        if (n > 100000000)
            return 0;
        n = n * 10 + (c - '0');
    }
    return any ? n : 0;
}

} // namespace

SqliteColumnType SqliteColumnTypeOf(QByteArrayView declared)
{
    // The tests below run from the narrow name to the broad one, and the first match wins. INT2
    // and INT8 must come before the search for INT, DATETIME before DATE, and TIMESTAMP before
    // TIME, or the broader test would take them.
    QByteArray t = declared.toByteArray().trimmed().toUpper();
    if (t.isEmpty())
        return {};
    // Only the name decides; "VARCHAR (8)" and "VARCHAR(8)" are one type.
    const auto starts = [&](const char* p) { return t.startsWith(p); };
    const auto has = [&](const char* p) { return t.contains(p); };
    const int size = widthOf(t);
    if (starts("SMALLINT") || starts("TINYINT") || starts("INT2"))
        return {TFieldType::ftSmallint, 0};
    if (starts("BIGINT") || starts("INT8"))
        return {TFieldType::ftLargeint, 0};
    if (has("INT"))
        return {TFieldType::ftInteger, 0};
    if (starts("DATETIME") || starts("TIMESTAMP"))
        return {TFieldType::ftDateTime, 0};
    if (starts("DATE"))
        return {TFieldType::ftDate, 0};
    if (starts("TIME"))
        return {TFieldType::ftTime, 0};
    if (has("BOOL"))
        return {TFieldType::ftBoolean, 0};
    if (has("BLOB") || has("BINARY") || starts("BYTEA"))
        return {TFieldType::ftBlob, 0};
    // A text type needs a width above 0 to become a string: "CHARACTER VARYING(20)" gives String
    // 20, while "VARCHAR" and "VARCHAR(0)" fall through to Memo below.
    if (has("CHAR") && size > 0) {
        const bool varying = has("VAR") || has("VARYING");
        return {varying ? TFieldType::ftString : TFieldType::ftFixedChar, size};
    }
    if (has("CHAR") || has("TEXT") || has("CLOB"))
        return {TFieldType::ftMemo, 0};
    if (has("REAL") || has("FLOA") || has("DOUB") || has("NUMERIC") || has("DECIMAL") ||
        has("MONEY"))
        return {TFieldType::ftFloat, 0};
    return {};
}
