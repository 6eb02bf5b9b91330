// The functions of sqlitefunctions.h, over SQLite's application-defined function interface.
#include "platform/db/sqlitefunctions.h"

#include "platform/core/utf8text.h"

#include <QString>

#include <sqlite3.h>

namespace {

void chrFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // SQLite converts the argument itself, so the text '65' also gives code 65.
    const sqlite3_int64 code = sqlite3_value_int64(argv[0]);
    // Surrogates (D800 to DFFF) are halves of a UTF-16 pair, not characters.
    if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        sqlite3_result_null(ctx);
        return;
    }
    const char32_t ch = char32_t(code);
    const QByteArray utf8 = QString::fromUcs4(&ch, 1).toUtf8();
    // TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed on return.
    // The length is in bytes: CHR(241), "ñ", passes 2.
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

template <bool Upper> void caseFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // The text must be asked for before the byte count: this call may convert the value to UTF-8,
    // and the count then belongs to that form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const QString s = TextFromUtf8(text, bytes);
    const QByteArray out = (Upper ? s.toUpper() : s.toLower()).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

} // namespace

bool InstallSqliteFunctions(sqlite3* db, const char** failedName)
{
    struct Entry
    {
        const char* name;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    };
    static const Entry entries[] = {
        {"CHR", chrFunction},
        {"UPPER", caseFunction<true>},
        {"LOWER", caseFunction<false>},
    };
    for (const Entry& e : entries) {
        // Registering UPPER and LOWER with one argument overrides the built-in ones on this
        // connection only.
        const int rc = sqlite3_create_function_v2(db, e.name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                                  nullptr, e.fn, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            // The name is a literal in a static table, so the caller may use it after the return.
            if (failedName)
                *failedName = e.name;
            return false;
        }
    }
    return true;
}
