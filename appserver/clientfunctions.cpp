// The functions of clientfunctions.h over SQLite's application-defined function interface and
// its string builder (sqlite3_str), whose length limit is the connection's.
#include "appserver/clientfunctions.h"

#include <QByteArray>

#include <sqlite3.h>
#include <string.h> // memmem, strchrnul

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

bool isContinuation(unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

// Answers what was built in out (its memory taken), or the error it met: too big past the length
// limit, out of memory otherwise. Nothing written answers an empty text, or NULL when
// nullWhenEmpty (as SQLite's printf does).
void answerBuilt(sqlite3_context* ctx, sqlite3_str* out, bool nullWhenEmpty)
{
    const int rc = sqlite3_str_errcode(out);
    const int n = sqlite3_str_length(out);
    char* z = sqlite3_str_finish(out);
    if (rc == SQLITE_TOOBIG) {
        sqlite3_free(z);
        sqlite3_result_error_toobig(ctx);
    } else if (rc != SQLITE_OK) {
        sqlite3_free(z);
        sqlite3_result_error_nomem(ctx);
    } else if (z) {
        sqlite3_result_text(ctx, z, n, sqlite3_free);
    } else if (!nullWhenEmpty) {
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
    }
}

// ---- instr ------------------------------------------------------------------------------------

// The place (from 1) of the first Y in X, 0 when there is none: counted in characters for texts
// and in bytes for two blobs. As SQLite's, a text is only searched at the start of a character
// (a byte that is not a UTF-8 continuation byte), and a blob and a text are compared as texts.
void instrFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const int typeX = sqlite3_value_type(argv[0]);
    const int typeY = sqlite3_value_type(argv[1]);
    if (typeX == SQLITE_NULL || typeY == SQLITE_NULL)
        return;
    sqlite3_value* x = argv[0];
    sqlite3_value* y = argv[1];
    sqlite3_value* copyX = nullptr;
    sqlite3_value* copyY = nullptr;
    const bool blobs = typeX == SQLITE_BLOB && typeY == SQLITE_BLOB;
    if (!blobs && (typeX == SQLITE_BLOB || typeY == SQLITE_BLOB)) {
        // Reading a blob as text must not change the caller's value.
        x = copyX = sqlite3_value_dup(argv[0]);
        y = copyY = sqlite3_value_dup(argv[1]);
    }
    auto bytesOf = [blobs](sqlite3_value* v) {
        return v ? static_cast<const unsigned char*>(blobs ? sqlite3_value_blob(v)
                                                           : sqlite3_value_text(v))
                 : nullptr;
    };
    const unsigned char* hay = bytesOf(x);
    const unsigned char* needle = bytesOf(y);
    const int nHay = x ? sqlite3_value_bytes(x) : 0;
    const int nNeedle = y ? sqlite3_value_bytes(y) : 0;
    if (nNeedle == 0) {
        sqlite3_result_int(ctx, 1);
    } else if (!needle || !hay) {
        if (!hay && nHay == 0 && needle)
            sqlite3_result_int(ctx, 0);
        else
            sqlite3_result_error_nomem(ctx);
    } else {
        const unsigned char* found = nullptr;
        if (!blobs && isContinuation(needle[0])) {
            // Only the first place is the start of a character for such a needle.
            if (nNeedle <= nHay && std::memcmp(hay, needle, size_t(nNeedle)) == 0)
                found = hay;
        } else if (nNeedle <= nHay) {
            found = static_cast<const unsigned char*>(
                memmem(hay, size_t(nHay), needle, size_t(nNeedle)));
        }
        int place = 0;
        if (found) {
            place = 1;
            for (const unsigned char* p = hay + 1; p <= found; ++p)
                if (blobs || !isContinuation(*p))
                    ++place;
        }
        sqlite3_result_int(ctx, place);
    }
    sqlite3_value_free(copyX);
    sqlite3_value_free(copyY);
}

// ---- replace ----------------------------------------------------------------------------------

// Every Y in X, from the left and without overlaps, replaced by Z; X itself when Y is empty.
void replaceFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const auto* str = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!str)
        return;
    const int nStr = sqlite3_value_bytes(argv[0]);
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (!pattern)
        return;
    if (pattern[0] == 0) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const int nPattern = sqlite3_value_bytes(argv[1]);
    const auto* rep = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
    if (!rep)
        return;
    const int nRep = sqlite3_value_bytes(argv[2]);
    sqlite3_str* out = sqlite3_str_new(sqlite3_context_db_handle(ctx));
    const char* at = str;
    const char* const end = str + nStr;
    while (sqlite3_str_errcode(out) == SQLITE_OK) {
        const auto* hit =
            end - at >= nPattern
                ? static_cast<const char*>(memmem(at, size_t(end - at), pattern, size_t(nPattern)))
                : nullptr;
        if (!hit) {
            sqlite3_str_append(out, at, int(end - at));
            break;
        }
        sqlite3_str_append(out, at, int(hit - at));
        sqlite3_str_append(out, rep, nRep);
        at = hit + nPattern;
    }
    answerBuilt(ctx, out, false);
}

// ---- trim, ltrim, rtrim -------------------------------------------------------------------------

// The characters of Y as SQLite splits them: a byte below 0xC0 alone, any other byte with the
// continuation bytes that follow it.
struct CharacterSet
{
    std::array<bool, 256> single{};         // one-byte characters
    std::unordered_set<std::string> longer; // the others
    // Lengths of the longer ones by their first byte; a first byte with more than one length
    // (not UTF-8) makes the set order matter, and the set is then searched as SQLite does.
    std::array<unsigned char, 256> lengthOf{};
    bool plain = true;
    std::vector<std::string_view> inOrder;
};

void buildSet(const unsigned char* z, CharacterSet& set)
{
    while (*z) {
        const unsigned char* start = z++;
        if (*start >= 0xc0)
            while (isContinuation(*z))
                ++z;
        const size_t n = size_t(z - start);
        set.inOrder.emplace_back(reinterpret_cast<const char*>(start), n);
        if (n == 1) {
            set.single[*start] = true;
        } else {
            set.longer.emplace(reinterpret_cast<const char*>(start), n);
            unsigned char& known = set.lengthOf[*start];
            if (n > 255 || (known != 0 && known != n))
                set.plain = false;
            else
                known = static_cast<unsigned char>(n);
        }
    }
    // A one-byte character that is not ASCII may be the first or the last byte of a longer one.
    if (!set.longer.empty())
        for (int b = 0x80; b < 0x100; ++b)
            if (set.single[size_t(b)])
                set.plain = false;
}

// The length of the character of the set that X's bytes [at, at + left) start with, 0 if none.
// When two of the set could match there (only without UTF-8), the first of the set wins.
size_t matchAt(const CharacterSet& set, const unsigned char* at, size_t left, bool fromEnd)
{
    if (!set.plain) {
        for (std::string_view c : set.inOrder)
            if (c.size() <= left &&
                std::memcmp(fromEnd ? at - c.size() : at, c.data(), c.size()) == 0)
                return c.size();
        return 0;
    }
    if (fromEnd) {
        // Ending at `at`: a one-byte character, or a longer one starting a few bytes back.
        if (left >= 1 && set.single[at[-1]])
            return 1;
        for (size_t n = 2; n <= left && n <= 255; ++n) {
            const unsigned char first = at[-std::ptrdiff_t(n)];
            if (set.lengthOf[first] == n &&
                set.longer.count(std::string(reinterpret_cast<const char*>(at - n), n)))
                return n;
            if (!isContinuation(at[-std::ptrdiff_t(n) + 1]))
                break; // a longer character is a first byte and continuation bytes only
        }
        return 0;
    }
    if (set.single[at[0]])
        return 1;
    const size_t n = set.lengthOf[at[0]];
    if (n >= 2 && n <= left && set.longer.count(std::string(reinterpret_cast<const char*>(at), n)))
        return n;
    return 0;
}

// flags: 1 from the left, 2 from the right, 3 both (the function's user data).
void trimFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const auto* in = sqlite3_value_text(argv[0]);
    if (!in)
        return;
    size_t n = size_t(sqlite3_value_bytes(argv[0]));
    const auto* chars = sqlite3_value_text(argv[1]);
    if (!chars)
        return;
    CharacterSet set;
    buildSet(chars, set);
    const auto flags = reinterpret_cast<std::intptr_t>(sqlite3_user_data(ctx));
    if (!set.inOrder.empty()) {
        if (flags & 1)
            while (n > 0) {
                const size_t len = matchAt(set, in, n, false);
                if (len == 0)
                    break;
                in += len;
                n -= len;
            }
        if (flags & 2)
            while (n > 0) {
                const size_t len = matchAt(set, in + n, n, true);
                if (len == 0)
                    break;
                n -= len;
            }
    }
    sqlite3_result_text(ctx, reinterpret_cast<const char*>(in), int(n), SQLITE_TRANSIENT);
}

// ---- printf, format ---------------------------------------------------------------------------

// The arguments after the format, taken in order; a missing one reads as 0, 0.0 or no text.
struct Arguments
{
    sqlite3_value** values;
    int count;
    int used = 0;
    sqlite3_int64 integer() { return used < count ? sqlite3_value_int64(values[used++]) : 0; }
    double real() { return used < count ? sqlite3_value_double(values[used++]) : 0.0; }
    const char* text()
    {
        return used < count ? reinterpret_cast<const char*>(sqlite3_value_text(values[used++]))
                            : nullptr;
    }
};

// One conversion's flags, width and precision as SQLite's formatter reads them.
struct Conversion
{
    bool left = false, alternate = false, alternate2 = false, zeroPad = false, thousands = false;
    char prefix = 0;
    int width = 0;
    int precision = -1;

    // The conversion written back for SQLite's formatter with explicit numbers, so that it
    // reads the same and takes nothing but the value from its arguments.
    QByteArray directive(char type, const char* size) const
    {
        QByteArray s = "%";
        if (left)
            s += '-';
        if (prefix)
            s += prefix;
        if (alternate)
            s += '#';
        if (alternate2)
            s += '!';
        if (zeroPad)
            s += '0';
        if (thousands)
            s += ',';
        if (width > 0)
            s += QByteArray::number(width);
        if (precision >= 0)
            s += '.' + QByteArray::number(precision);
        return s + size + type;
    }
};

// %c: the first character of its text argument (a UTF-8 first byte with up to three
// continuation bytes), repeated to the precision, in the width.
void appendCharacter(sqlite3_str* out, const Conversion& c, const char* text)
{
    char buf[4];
    int length = 1;
    buf[0] = 0;
    if (text) {
        const auto* t = reinterpret_cast<const unsigned char*>(text);
        buf[0] = char(*t++);
        if ((static_cast<unsigned char>(buf[0]) & 0xc0) == 0xc0)
            while (length < 4 && isContinuation(*t))
                buf[length++] = char(*t++);
    }
    int width = c.width;
    int precision = c.precision;
    if (precision > 1) {
        width -= precision - 1;
        if (width > 1 && !c.left) {
            sqlite3_str_appendchar(out, width - 1, ' ');
            width = 0;
        }
        while (precision-- > 1 && sqlite3_str_errcode(out) == SQLITE_OK)
            sqlite3_str_append(out, buf, length);
    }
    if (width > 0)
        for (int i = length - 1; i >= 0; --i)
            if (isContinuation(static_cast<unsigned char>(buf[i])))
                ++width;
    width -= length;
    if (width > 0 && !c.left)
        sqlite3_str_appendchar(out, width, ' ');
    sqlite3_str_append(out, buf, length);
    if (width > 0 && c.left)
        sqlite3_str_appendchar(out, width, ' ');
}

// Renders fmt as SQLite's printf() does; stops where SQLite's stops (an unknown or internal
// conversion, a conversion cut by the end of the format) or at the first error of out.
void render(sqlite3_str* out, const char* fmt, Arguments& args)
{
    auto readInt = [](const char*& f, char& c) {
        unsigned v = unsigned(c - '0');
        while ((c = *++f) >= '0' && c <= '9')
            v = v * 10 + unsigned(c - '0');
        return int(v & 0x7fffffff);
    };
    for (; *fmt && sqlite3_str_errcode(out) == SQLITE_OK; ++fmt) {
        if (*fmt != '%') {
            const char* text = fmt;
            fmt = strchrnul(fmt, '%');
            sqlite3_str_append(out, text, int(fmt - text));
            if (*fmt == 0)
                break;
        }
        char c = *++fmt;
        if (c == 0) {
            sqlite3_str_append(out, "%", 1);
            break;
        }
        Conversion conv;
        bool done = false;
        do {
            switch (c) {
            case '-':
                conv.left = true;
                break;
            case '+':
            case ' ':
                conv.prefix = c;
                break;
            case '#':
                conv.alternate = true;
                break;
            case '!':
                conv.alternate2 = true;
                break;
            case '0':
                conv.zeroPad = true;
                break;
            case ',':
                conv.thousands = true;
                break;
            case 'l':
                c = *++fmt;
                if (c == 'l')
                    c = *++fmt;
                done = true;
                break;
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                conv.width = readInt(fmt, c);
                if (c != '.' && c != 'l')
                    done = true;
                else
                    --fmt;
                break;
            case '*': {
                int w = int(args.integer());
                if (w < 0) {
                    conv.left = true;
                    w = w >= -2147483647 ? -w : 0;
                }
                conv.width = w;
                if ((c = fmt[1]) != '.' && c != 'l') {
                    c = *++fmt;
                    done = true;
                }
                break;
            }
            case '.':
                c = *++fmt;
                if (c == '*') {
                    int p = int(args.integer());
                    if (p < 0)
                        p = p >= -2147483647 ? -p : -1;
                    conv.precision = p;
                    c = *++fmt;
                } else {
                    unsigned p = 0;
                    while (c >= '0' && c <= '9') {
                        p = p * 10 + unsigned(c - '0');
                        c = *++fmt;
                    }
                    conv.precision = int(p & 0x7fffffff);
                }
                if (c == 'l')
                    --fmt;
                else
                    done = true;
                break;
            default:
                done = true;
                break;
            }
        } while (!done && (c = *++fmt) != 0);

        switch (c) {
        case 'd':
        case 'i':
        case 'r':
            sqlite3_str_appendf(out, conv.directive(c, "ll").constData(), args.integer());
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            sqlite3_str_appendf(out, conv.directive(c, "ll").constData(),
                                static_cast<sqlite3_uint64>(args.integer()));
            break;
        case 'p':
            sqlite3_str_appendf(out, conv.directive(c, "").constData(),
                                static_cast<sqlite3_uint64>(args.integer()));
            break;
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            sqlite3_str_appendf(out, conv.directive(c, "").constData(), args.real());
            break;
        case 's':
        case 'z': // as %s: the text is an argument's, never SQLite's to free
            sqlite3_str_appendf(out, conv.directive('s', "").constData(), args.text());
            break;
        case 'q':
        case 'Q':
        case 'w':
            sqlite3_str_appendf(out, conv.directive(c, "").constData(), args.text());
            break;
        case 'c':
            appendCharacter(out, conv, args.text());
            break;
        case '%':
            sqlite3_str_appendf(out, conv.directive('%', "").constData());
            break;
        case 'n': // takes nothing and writes nothing (but the result is then a text)
            sqlite3_str_append(out, "", 0);
            break;
        default: // unknown, internal (%T, %S) or cut by the end: SQLite's stops here
            return;
        }
    }
}

void printfFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (argc < 1)
        return;
    const auto* fmt = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!fmt)
        return;
    sqlite3_str* out = sqlite3_str_new(sqlite3_context_db_handle(ctx));
    Arguments args{argv + 1, argc - 1};
    render(out, fmt, args);
    answerBuilt(ctx, out, true);
}

} // namespace

bool InstallClientFunctions(sqlite3* db, const char** failedName)
{
    struct Entry
    {
        const char* name;
        int args;
        std::intptr_t data;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    };
    static const Entry entries[] = {
        {"instr", 2, 0, instrFunction},    {"replace", 3, 0, replaceFunction},
        {"ltrim", 2, 1, trimFunction},     {"rtrim", 2, 2, trimFunction},
        {"trim", 2, 3, trimFunction},      {"printf", -1, 0, printfFunction},
        {"format", -1, 0, printfFunction},
    };
    for (const Entry& e : entries) {
        const int rc = sqlite3_create_function_v2(
            db, e.name, e.args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, reinterpret_cast<void*>(e.data),
            e.fn, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            if (failedName)
                *failedName = e.name;
            return false;
        }
    }
    return true;
}
