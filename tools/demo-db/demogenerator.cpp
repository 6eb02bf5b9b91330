// Building the demo database: schema through the server's own database class, rows through
// SQLite's prepared statements in one transaction (the benchmark size needs the speed).
#include "demogenerator.h"

#include "appserver/passwordhash.h"
#include "appserver/serverdatabase.h"
#include "demonames.h"
#include "platform/core/exceptions.h"
#include "platform/db/sqlitestatement.h"
#include "platform/os/outputfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <vector>

namespace {

// One prepared insert, bound column by column and stepped per row.
class Inserter
{
public:
    // The members are initialised in the order they are declared, so stmt_ must stay before st_,
    // which is taken from it. A statement that does not compile is reported here, before a value
    // is bound.
    Inserter(sqlite3* db, const char* sql) : db_(db), stmt_(db, QByteArray(sql)), st_(stmt_.get())
    {
        if (!stmt_.ok())
            throw Exception(QString("Error al preparar la carga de datos: %1")
                                .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    }
    // Each call binds the next "?" and returns the object, so a row is written as one chain in
    // column order. SQLite numbers parameters from 1, hence the increment before the bind.
    Inserter& i(qint64 v)
    {
        sqlite3_bind_int64(st_, ++n_, v);
        return *this;
    }
    Inserter& d(double v)
    {
        sqlite3_bind_double(st_, ++n_, v);
        return *this;
    }
    Inserter& t(const QString& v)
    {
        QByteArray b = v.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text at once; b is gone when this method returns,
        // well before row() steps the statement.
        sqlite3_bind_text(st_, ++n_, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Takes UTF-8 text up to its terminating zero (length -1). The copy matters here too: callers
    // pass dateText buffers that they overwrite for later values.
    Inserter& t(const char* v)
    {
        sqlite3_bind_text(st_, ++n_, v, -1, SQLITE_TRANSIENT);
        return *this;
    }
    Inserter& null()
    {
        sqlite3_bind_null(st_, ++n_);
        return *this;
    }
    Inserter& blob(const QByteArray& b)
    {
        sqlite3_bind_blob(st_, ++n_, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Ends a chain: runs the insert and gets ready for the next row. sqlite3_reset keeps the old
    // bindings, so a chain must bind every column; one that stopped short would store the former
    // row's values in the remaining columns without an error.
    void row()
    {
        if (sqlite3_step(st_) != SQLITE_DONE)
            throw Exception(QString("Error al cargar los datos de demostración: %1")
                                .arg(QString::fromUtf8(sqlite3_errmsg(db_))));
        sqlite3_reset(st_);
        n_ = 0;
    }

private:
    sqlite3* db_;
    SqliteStatement stmt_;
    sqlite3_stmt* st_;
    int n_ = 0;
};

// For statements that return nothing of interest. The message belongs to SQLite and is copied into
// a QString before sqlite3_free; it may be null, and then an empty text is used.
void run(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        QString m = QString::fromUtf8(err ? err : "");
        sqlite3_free(err);
        throw Exception(QString("Error en la base de datos de demostración: %1").arg(m));
    }
}

// The secondary indexes of the large tables, dropped: rows go in faster without them, and one
// build over the finished table replaces hundreds of thousands of random index inserts. Gives
// their definitions, to be run again once the rows are in.
QList<QByteArray> dropSecondaryIndexes(sqlite3* db)
{
    QList<QByteArray> names, definitions;
    // The condition "sql IS NOT NULL" leaves out the indexes SQLite makes by itself for primary
    // keys and unique constraints: they have no definition to run again and cannot be dropped.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS "
                           "NOT NULL AND tbl_name IN ('NM_CONTR', 'BI_EMPLE', 'NM_DECON')",
                           -1, &st, nullptr) != SQLITE_OK)
        throw Exception(QString("Error en la base de datos de demostración: %1")
                            .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    while (sqlite3_step(st) == SQLITE_ROW) {
        names << QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        definitions << QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    }
    // The query must be finished before the drops: SQLite refuses to drop an index while a SELECT
    // is still reading on the same connection. That is why the names are collected first.
    sqlite3_finalize(st);
    for (const QByteArray& n : names)
        run(db, ("DROP INDEX \"" + n + "\"").constData());
    return definitions;
}

// The stored date form, without going through QDateTime (millions of them).
const char* dateText(QDate d, char* buf)
{
    // The text has 23 characters, as in "2024-03-05 00:00:00.000", and fits the 32 bytes callers
    // provide. The result is the caller's own buffer, valid until it is filled again.
    snprintf(buf, 32, "%04d-%02d-%02d 00:00:00.000", d.year(), d.month(), d.day());
    return buf;
}

// The code also shapes the logo (mark and number of bars). The country chooses the list of
// residences and the range of the employees' codes: 6 has its own, and the rest share the other.
struct Company
{
    int code;
    const char* name;
    const char* initials;
    int country;
    double nit;
    const char* rif;
    double minimumWage;
    quint32 colour; // 0xAARRGGBB
    double share;   // of the employees
};

// The shares add up to 1 and apply to contracts as well as employees. The last company takes
// whatever remains, so its share is never multiplied out. Codes need not be consecutive.
const Company kCompanies[] = {
    {1, "Industrias Andinas del Norte S.A.S.", "INDANDINA", 1, 900123456, "", 1300000, 0xff1f4e79,
     0.40},
    {2, "Comercializadora Caribeña Ltda.", "COMCARIBE", 1, 800987654, "", 1300000, 0xffc0504d,
     0.30},
    {3, "Servicios Técnicos de Nariño S.A.", "SERTECNAR", 1, 901555777, "", 1300000, 0xff4f8a3c,
     0.15},
    {5, "Distribuidora Oriental Peñalver C.A.", "DISORIENT", 6, 304567891, "J-30456789-1", 130,
     0xff7f3f98, 0.15},
};

// One PNG chunk: length, type, data and the CRC-32 of type and data.
void pngChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    // The CRC table is built once, at the first call: for each byte value, eight shifts with the
    // reflected polynomial that PNG prescribes.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // PNG stores its numbers with the highest byte first: 160 becomes 00 00 00 a0.
    auto be32 = [&](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
    };
    // The length counts the data alone, without type or CRC, so IEND is written with 0. The CRC
    // below does cover the type, which is why type and data are joined first.
    be32(quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    quint32 crc = 0xffffffffu;
    for (const char ch : body)
        crc = table[(crc ^ quint8(ch)) & 0xff] ^ (crc >> 8);
    out.append(body);
    be32(crc ^ 0xffffffffu);
}

// A small logo for a company's reports: a coloured badge with a mark of its own, drawn with
// 4x4 samples a pixel for smooth edges and written as an RGB PNG (zlib through qCompress), so
// that the generator needs no window system's library.
QByteArray logoPng(const Company& c)
{
    constexpr int w = 160, h = 80, n = 4;
    // The point is compared with the nearest point of an inner rectangle (16..144 by 16..64) and
    // must lie within 12 of it, 144 being 12 squared. At the corner, (5,5) gives 242 and is
    // outside; (8,8) gives 128 and is inside.
    auto roundedRect = [](double x, double y) {
        const double cx = std::clamp(x, 16.0, 144.0), cy = std::clamp(y, 16.0, 64.0);
        return x >= 4 && x <= 156 && y >= 4 && y <= 76 &&
               (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 144;
    };
    auto mark = [&](double x, double y) {
        // Code 1 gives a circle of radius 24, 2 a square, 3 a triangle, and a multiple of 4 an
        // ellipse. Company 5 also leaves remainder 1 and shares the circle with company 1; its
        // colour and its bars tell them apart.
        switch (c.code % 4) {
        case 1:
            return (x - 40) * (x - 40) + (y - 40) * (y - 40) <= 576;
        case 2:
            return x >= 18 && x <= 62 && y >= 18 && y <= 62;
        case 3: // the triangle (40,14) (66,64) (14,64)
            return y <= 64 && 50 * (x - 40) <= 26 * (y - 14) && 50 * (40 - x) <= 26 * (y - 14);
        default:
            return (x - 40) * (x - 40) / 576 + (y - 40) * (y - 40) / 196 <= 1;
        }
    };
    // Bars 8 wide with gaps of 4, starting at x = 80 and numbered from 0 to the code: company 1
    // gets two, company 5 gets six, the last ending at 148. They stay inside the badge, whose edge
    // is at 156.
    auto bar = [&](double x, double y) {
        if (y < 22 || y > 58 || x < 80)
            return false;
        const int i = int((x - 80) / 12);
        return i <= c.code && x - 80 - i * 12 <= 8;
    };
    // The top byte, the alpha, is not used, as the PNG has no such channel. 0xff1f4e79 gives 31,
    // 78 and 121.
    const double br = (c.colour >> 16) & 0xff, bg = (c.colour >> 8) & 0xff, bb = c.colour & 0xff;
    QByteArray raw;
    // Each line takes one filter byte and three bytes per pixel: 481 bytes, 38480 for the whole
    // picture.
    raw.reserve(h * (1 + 3 * w));
    for (int y = 0; y < h; ++y) {
        raw.append('\0'); // no filter
        for (int x = 0; x < w; ++x) {
            double r = 0, g = 0, b = 0;
            for (int sy = 0; sy < n; ++sy)
                for (int sx = 0; sx < n; ++sx) {
                    // Samples sit at the centres of a 4 by 4 grid in the pixel, at .125, .375,
                    // .625 and .875. What falls outside the badge stays white.
                    const double px = x + (sx + 0.5) / n, py = y + (sy + 0.5) / n;
                    double pr = 255, pg = 255, pb = 255;
                    if (roundedRect(px, py)) {
                        pr = br, pg = bg, pb = bb;
                        if (mark(px, py))
                            pr = pg = pb = 255;
                        if (bar(px, py)) {
                            // The bar is white laid over the badge at two thirds: a red of 31
                            // becomes 170 + 10.3, about 180. Mark and bars never meet, since the
                            // marks end at x = 66.
                            const double a = 170.0 / 255;
                            pr = 255 * a + pr * (1 - a);
                            pg = 255 * a + pg * (1 - a);
                            pb = 255 * a + pb * (1 - a);
                        }
                    }
                    r += pr, g += pg, b += pb;
                }
            // The mean of the 16 samples; it cannot pass 255, so it fits the byte.
            raw.append(char(qRound(r / (n * n))));
            raw.append(char(qRound(g / (n * n))));
            raw.append(char(qRound(b / (n * n))));
        }
    }
    QByteArray header;
    for (const quint32 v : {quint32(w), quint32(h)})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char((v >> shift) & 0xff));
    // The length is given because the literal contains zero bytes, at which a plain conversion
    // would stop. With the two sizes this makes the 13 bytes an IHDR must have.
    header.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    pngChunk(png, "IHDR", header);
    pngChunk(png, "IDAT", qCompress(raw, 9).mid(4)); // qCompress puts the length first
    pngChunk(png, "IEND", QByteArray());
    return png;
}

// Writes text to a file only the owner can read and write, replacing a former one whole.
void writePrivateFile(const QString& path, const QString& content)
{
    // Only ENOENT leads to making the parent directories; any other result goes on to the steps
    // below, where commitOrThrow reports a failed write.
    if (checkOutputTarget(path).error == ENOENT)
        QDir().mkpath(QFileInfo(path).absolutePath());
    OutputFile f(path);
    f.write(content.toUtf8());
    f.commitOrThrow();
}

// Each entry of companies becomes a row in SV_USEMP and one in SV_USPRO; programCompanies only
// decides whether the latter says S or N. companies must not be empty, because its first entry
// goes into the users' text.
struct DemoUser
{
    const char* code;
    const char* name;
    bool blocked;
    const char* blockMessage;
    QList<int> companies;
    const char* type;
    QList<int> programCompanies; // where the program is permitted
};

} // namespace

// The large size: five contracts per employee on average. It sets replace, so a database already
// at that path is overwritten without asking; the options not set here keep their defaults.
DemoOptions BenchmarkDemoOptions(const QString& databaseFile)
{
    DemoOptions o;
    o.databaseFile = databaseFile;
    o.employees = 200000;
    o.contracts = 1000000;
    o.replace = true;
    return o;
}

// Builds everything under temporary names and renames it to the target at the end, so a failure
// while the rows are being made leaves a former database untouched. Rows go in parents first:
// countries, companies and programs, then employees with their contracts, then the log and the
// users.
DemoSummary GenerateDemoDatabase(const DemoOptions& options)
{
    QElapsedTimer timer;
    timer.start();
    DemoSummary summary;
    if (options.databaseFile.isEmpty())
        throw Exception("No se indicó el archivo de la base de datos de demostración.");
    if (options.employees < 4 * 2 * options.months)
        throw Exception(QString("Se necesitan al menos %1 empleados.").arg(8 * options.months));
    const QString target = QDir::cleanPath(QFileInfo(options.databaseFile).absoluteFilePath());
    if (QFile::exists(target) && !options.replace)
        throw Exception(QString("La base de datos %1 ya existe; use --reemplazar para "
                                "sustituirla.")
                            .arg(target));
    // The suffix is added to the full path, so the temporary file lies in the target's directory
    // and the final rename stays within one file system.
    const QString temp = target + ".generando";
    const QString targetServer = ServerDatabase::ServerFileFor(target);
    const QString tempServer = targetServer + ".generando";
    // Clears what an interrupted run left behind. SQLite's companion files go too: an old journal
    // or WAL beside a new database of the same name could be applied to it.
    for (const char* s : {"", "-wal", "-shm", "-journal"}) {
        QFile::remove(temp + s);
        QFile::remove(tempServer + s);
    }

    // The draws follow one sequence, so with the same seed a draw added or removed anywhere
    // changes all the later rows. The result also depends on today's date through the cut-off.
    QRandomGenerator rng(options.seed);
    auto chance = [&](double p) { return rng.generateDouble() < p; };
    // Gives a reference into the list, which callers copy or use up within the same expression.
    // The list must not be empty, as there would be no element to index.
    auto pick = [&](const QStringList& l) -> const QString& {
        return l[int(rng.bounded(int(l.size())))];
    };

    // Any day of the month will do as endMonth. With June 2024 and 12 months the window runs from
    // 2023-07-01 to 2024-06-30, and the history of hires begins on 2018-07-01.
    const QDate endMonth = options.endMonth.isValid() ? options.endMonth : QDate::currentDate();
    const QDate windowEnd(endMonth.year(), endMonth.month(), endMonth.daysInMonth());
    const QDate windowStart =
        QDate(endMonth.year(), endMonth.month(), 1).addMonths(-(options.months - 1));
    const QDate historyStart = windowStart.addYears(-5);
    // Nothing has happened after today: hires, terminations and deaths end here. Only the
    // planned end of a fixed-term contract in force lies later.
    const QDate cutoff = std::min(windowEnd, QDate::currentDate());
    // Without a count of contracts there are 1.6 per employee: 1000 employees get 1600.
    const int totalContracts =
        options.contracts > 0 ? options.contracts : int(options.employees * 1.6);
    // Scratch space for dateText. Binding copies the text, so a buffer may be filled again for a
    // later column.
    char b1[32], b2[32], b3[32], b4[32];

    try {
        auto database =
            std::make_unique<ServerDatabase>(temp, ServerDatabase::Creation::Allowed, tempServer);
        // Borrowed from the ServerDatabase and not closed here; it must not be used after the
        // reset below.
        sqlite3* db = database->handle();
        run(db, "PRAGMA journal_mode=OFF");
        run(db, "PRAGMA synchronous=OFF");
        // A cache that holds the growing tables (the default 2 MB made the generation write and
        // read the same pages again and again), and index builds sorted in memory.
        run(db, "PRAGMA cache_size=-262144");
        run(db, "PRAGMA temp_store=MEMORY");
        run(db, "BEGIN");
        const QList<QByteArray> indexes = dropSecondaryIndexes(db);
        // Kept as a string of its own, because b1 is overwritten by later dates.
        const QString stamp = QString::fromLatin1(dateText(windowStart, b1));

        // Countries and residence divisions.
        {
            // The inserts without a column list fill the table by position, so the chain must
            // follow the order of the schema's columns. If the number of "?" differs from the
            // number of columns, the statement fails to prepare.
            Inserter ins(db, "INSERT INTO GN_PAISE VALUES (?,?,?,?,?,?,?,?)");
            for (const auto& c : DemoNames::countries())
                ins.i(c.code)
                    .t(QString::fromUtf8(c.name))
                    .t(c.abbreviation)
                    .i(c.code * 10)
                    .i(c.code)
                    .t("ZENTAR")
                    .t(stamp)
                    .t("A")
                    .row();
            Inserter div(db, "INSERT INTO GN_DIVIP VALUES (?,?,?,?,?,?,?,?)");
            for (const auto& d : DemoNames::divisions())
                div.i(d.country)
                    .i(d.department)
                    .i(d.municipality)
                    .i(d.locality)
                    .t(QString::fromUtf8(d.name))
                    .t("ZENTAR")
                    .t(stamp)
                    .t("A")
                    .row();
        }

        // Companies, minimum wages, cost centres, termination reasons.
        {
            Inserter emp(db,
                         "INSERT INTO GN_EMPRE VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
            Inserter par(db, "INSERT INTO NM_PARAM VALUES (?,?,?,?,?,?)");
            Inserter cc(db, "INSERT INTO GN_CCOST VALUES (?,?,?,?,?,?)");
            Inserter md(db, "INSERT INTO NM_MDEJA VALUES (?,?,?,?,?,?)");
            for (const Company& c : kCompanies) {
                // Most texts are derived from the code. Company 2 gets "Calle 24 # 6-15" and a
                // number ending in 0222, since arg replaces every %1 at once. Only company 1 has S
                // in the third column.
                emp.i(c.code)
                    .t(QString::fromUtf8(c.name))
                    .t(c.code == 1 ? "S" : "N")
                    .t(QString("Calle %1 # %2-%3").arg(10 + c.code * 7).arg(c.code * 3).arg(15))
                    .t(QString("+57 601 555 0%1%1%1").arg(c.code))
                    .d(c.nit)
                    .t(QString("ZENTAR%1").arg(c.code))
                    .t(c.initials)
                    .blob(logoPng(c))
                    .t("ZENTAR")
                    .t(stamp)
                    .t("A")
                    .t(c.rif)
                    .t(QString("SS-%1").arg(c.code * 1000 + 17))
                    .t(QString("IN%1").arg(c.code * 4711))
                    .i(c.country)
                    .t("P")
                    .i(c.country)
                    .t("1")
                    .t("A")
                    .row();
                par.i(c.code).d(c.minimumWage).i(endMonth.year()).t("ZENTAR").t(stamp).t("A").row();
                // Numbered afresh for each company in steps of ten: 10, 20, 30.
                int n = 0;
                for (const QString& name : DemoNames::costCentres())
                    cc.i(c.code).i(++n * 10).t(name).t("ZENTAR").t(stamp).t("A").row();
                for (const auto& r : DemoNames::reasons())
                    md.i(c.code)
                        .t(r.code)
                        .t(QString::fromUtf8(r.name))
                        .t("ZENTAR")
                        .t(stamp)
                        .t("A")
                        .row();
                ++summary.companies;
            }
        }

        // Programs.
        {
            Inserter pr(db, "INSERT INTO GN_PROGR VALUES (?,?,?,?,?,?)");
            pr.t("ZNmRiret")
                .t("Nómina - Listado de Ingresos y Retiros")
                .t("NM")
                .t("ZENTAR")
                .t(stamp)
                .t("A")
                .row();
            pr.t("ZNmLiqui").t("Nómina - Liquidación").t("NM").t("ZENTAR").t(stamp).t("A").row();
            pr.t("ZGnUsuar").t("General - Usuarios").t("GN").t("ZENTAR").t(stamp).t("A").row();
        }

        // Residences by country.
        QList<DemoNames::Division> places1, places6, localities;
        // Rows with a municipality and no locality are the places to live in, split by country;
        // those with a locality go to a list of their own. Rows of a department alone enter
        // neither.
        for (const auto& d : DemoNames::divisions()) {
            if (d.municipality > 0 && d.locality == 0)
                (d.country == 6 ? places6 : places1) << d;
            if (d.locality > 0)
                localities << d;
        }

        {
            Inserter empl(db, "INSERT INTO BI_EMPLE VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
            Inserter contr(
                db,
                "INSERT INTO NM_CONTR VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
            Inserter decon(db, "INSERT INTO NM_DECON VALUES (?,?,?,?,?,?,?,?)");
            const int historyDays = int(historyStart.daysTo(cutoff));
            // A day of the month m, not after the cut-off.
            auto dayOf = [&](QDate m) {
                // m is the first day of a month. With a cut-off on 10 June, June gives min(30, 9 +
                // 1) = 10 possible offsets, 0 to 9, so the 10th is the latest day; a past month
                // offers all its days.
                return m.addDays(
                    rng.bounded(int(std::min<qint64>(m.daysInMonth(), m.daysTo(cutoff) + 1))));
            };
            const int months = options.months;
            static const char* const otherTypes[] = {"O", "T", "E"};
            static const char* const endMarks[] = {"R", "P", "B", "J"};
            static const char* const kDeathReason = "07";
            // The reasons without the one for death, which is set apart so that it never appears
            // on a contract lacking the matching variable.
            QStringList livingReasons;
            for (const auto& r : DemoNames::reasons())
                if (QLatin1String(r.code) != QLatin1String(kDeathReason))
                    livingReasons << QString::fromLatin1(r.code);

            // What is left after each company. The products are cut to whole numbers, and the last
            // company takes the rest: 1001 employees split into 400, 300, 150 and 151.
            int employeesLeft = options.employees, contractsLeft = totalContracts;
            for (size_t ci = 0; ci < std::size(kCompanies); ++ci) {
                const Company& c = kCompanies[ci];
                const bool last = ci + 1 == std::size(kCompanies);
                const int nEmp = last ? employeesLeft : int(options.employees * c.share);
                const int nCon = last ? contractsLeft : int(totalContracts * c.share);
                employeesLeft -= nEmp;
                contractsLeft -= nCon;
                const QList<DemoNames::Division>& places = c.country == 6 ? places6 : places1;
                const double base = c.country == 6 ? 5000000 : 10000000;
                int sequence = 0;
                for (int e = 0; e < nEmp; ++e) {
                    // Each employee has a slot of 37 numbers, so codes rise and never repeat
                    // within a company: the first lies in 10000000..10000036, the second in
                    // 10000037..10000073. Companies with the same base can share a code, so the
                    // company's code is needed to tell employees apart.
                    const double code = base + double(e) * 37 + rng.bounded(37);
                    const bool female = chance(0.5);
                    // One in fifty has no sex recorded, though the given name was still chosen for
                    // one.
                    const QString sex = chance(0.02) ? QString() : QString(female ? "F" : "M");
                    const QString given =
                        pick(female ? DemoNames::givenNamesFemale() : DemoNames::givenNamesMale());
                    QString family = chance(0.03) ? pick(DemoNames::longSurnames())
                                                  : pick(DemoNames::surnames()) + " " +
                                                        pick(DemoNames::surnames());
                    family.truncate(25);
                    // From 1 January 1960 to 21 October 2003, the last offset being 15999.
                    const QDate birth = QDate(1960, 1, 1).addDays(rng.bounded(16000));
                    empl.i(c.code).d(code).t(given).t(family).t(dateText(birth, b1));
                    if (sex.isEmpty())
                        empl.null();
                    else
                        empl.t(sex);
                    // Each branch must bind exactly four columns, or the values after them would
                    // shift. The chances apply in turn, each to those the former branches left. A
                    // locality is drawn only for companies of country 1; the last branch writes 0
                    // for it.
                    if (chance(0.04)) {
                        empl.null().null().null().null(); // no residence
                    } else if (chance(0.02)) {
                        empl.i(c.country).null().null().null(); // country without department
                    } else if (c.country == 1 && chance(0.06)) {
                        const auto& l = localities[int(rng.bounded(int(localities.size())))];
                        empl.i(l.country).i(l.department).i(l.municipality).i(l.locality);
                    } else {
                        const auto& p = places[int(rng.bounded(int(places.size())))];
                        empl.i(p.country).i(p.department).i(p.municipality).i(0);
                    }
                    empl.t("ZENTAR").t(dateText(windowStart, b2)).t("A").row();
                    ++summary.employees;

                    // Contracts of this employee: the first ones of each company guarantee a hire
                    // (index < months) and a termination (months <= index < 2 months) every month.
                    int k = nCon / nEmp + (e < nCon % nEmp ? 1 : 0);
                    // The remainder goes to the first employees: 640 contracts for 400 people give
                    // two to the first 240 and one to the others. Zero happens when there are
                    // fewer contracts than employees; the employee's row then stands alone.
                    if (k == 0)
                        continue;
                    std::vector<QDate> hires(static_cast<size_t>(k));
                    for (auto& h : hires)
                        h = historyStart.addDays(rng.bounded(historyDays + 1));
                    // Oldest first, because the loop below ends each contract before the next
                    // hire.
                    std::sort(hires.begin(), hires.end());
                    QDate forcedEnd;
                    if (e < months) {
                        // The moved hire may now be earlier than others, hence the second sort.
                        // The guarantee is that someone is hired in that month, not that it is the
                        // employee's latest contract.
                        hires.back() = dayOf(windowStart.addMonths(e));
                        std::sort(hires.begin(), hires.end());
                    } else if (e < 2 * months) {
                        // The last contract must end on this day, so all hires are drawn again
                        // from the span up to it; otherwise one could start after the end.
                        forcedEnd = dayOf(windowStart.addMonths(e - months));
                        for (auto& h : hires)
                            h = historyStart.addDays(
                                rng.bounded(int(historyStart.daysTo(forcedEnd)) + 1));
                        std::sort(hires.begin(), hires.end());
                    }
                    // One contract per company ended in the last month of the window but is
                    // still marked in force: the listing must show it as it stands.
                    const bool endedButActive = e == 2 * months;
                    for (int j = 0; j < k; ++j) {
                        const QDate hire = hires[size_t(j)];
                        // One draw against running totals: half F, 35 % I, 10 % S, and the last 5
                        // % shared by O, T and E.
                        const double t = rng.generateDouble();
                        const char* type = t < 0.5    ? "F"
                                           : t < 0.85 ? "I"
                                           : t < 0.95 ? "S"
                                                      : otherTypes[rng.bounded(3)];
                        QDate end;
                        QString mark = "A";
                        const bool lastOne = j + 1 == k;
                        if (!lastOne) {
                            // Ends at the latest the day before the next hire: with hires on the
                            // 1st and the 11th the offset is 0 to 9. Two hires on one day would
                            // give a range of zero, so at least 1 is used and the contract ends
                            // the day it began.
                            const QDate next = hires[size_t(j) + 1];
                            end = hire.addDays(
                                rng.bounded(int(std::max<qint64>(1, hire.daysTo(next)))));
                        } else if (forcedEnd.isValid()) {
                            end = forcedEnd;
                        } else if (endedButActive) {
                            // The drawn day can come before a hire made late in that month; the
                            // later of the two keeps the end from preceding the start.
                            end = std::max(hire, dayOf(windowStart.addMonths(months - 1)));
                        } else if (chance(0.4)) {
                            // Hires never pass the cut-off, so the difference is zero or more; the
                            // added 1 lets the contract end on the cut-off itself.
                            end = hire.addDays(rng.bounded(int(hire.daysTo(cutoff)) + 1));
                        }
                        if (end.isValid() && !(lastOne && endedButActive)) {
                            mark = forcedEnd.isValid() || !chance(0.2) ? "I"
                                                                       : endMarks[rng.bounded(4)];
                        }
                        // A fixed-term contract in force keeps its planned end, after today.
                        if (lastOne && !end.isValid() && QString(type) == "F") {
                            // Between 6 and 24 months after the hire. If that is not after the
                            // cut-off, the contract stays without an end. This must follow the
                            // choice of the mark above: an end set earlier would have marked the
                            // contract as finished.
                            const QDate planned = hire.addMonths(6 + int(rng.bounded(19)));
                            if (planned > cutoff)
                                end = planned;
                        }
                        // Three in ten earn one to two minimum wages, three in ten two to four,
                        // one in ten exactly four, and the rest four to eight.
                        const double r = rng.generateDouble();
                        const double factor = r < 0.3   ? 1 + rng.generateDouble()
                                              : r < 0.6 ? 2 + 2 * rng.generateDouble()
                                              : r < 0.7 ? 4
                                                        : 4 + 4 * rng.generateDouble();
                        // Rounded to tens: 130 times 1.27 is 165.1 and becomes 170. The minimum
                        // wages are multiples of ten, so rounding never goes below them.
                        const double salary = std::round(c.minimumWage * factor / 10) * 10;
                        // The year of the hire and a six-digit sequence, such as 2021000042. The
                        // sequence runs through the whole company and does not restart with the
                        // year, which keeps numbers unique there.
                        const QString number =
                            QString("%1%2").arg(hire.year()).arg(++sequence, 6, 10, QChar('0'));
                        contr.i(c.code)
                            .d(code)
                            .t(number)
                            .i((1 + rng.bounded(10)) * 10)
                            .t(dateText(hire, b1));
                        if (end.isValid())
                            contr.t(dateText(end, b2));
                        else
                            contr.null();
                        // Death ends only an employee's last contract, and always carries the
                        // death variable; the other reasons are drawn among the rest.
                        const bool death = lastOne && mark == "I" && chance(0.04);
                        // The mark decides, not the date: a contract still marked A gets no
                        // reason, even with a planned end or one already past.
                        if (death)
                            contr.t(kDeathReason);
                        else if (end.isValid() && mark != "A")
                            contr.t(livingReasons[int(rng.bounded(int(livingReasons.size())))]);
                        else
                            contr.null();
                        contr.t(type)
                            .t(mark)
                            .t("ZENTAR")
                            .t(dateText(std::min(hire.addDays(1), cutoff), b3))
                            .t("A")
                            .d(salary)
                            .i(1 + rng.bounded(2))
                            .i(1 + rng.bounded(5))
                            .i(1 + rng.bounded(10));
                        // Seven columns: the first three take 0 to 19, the other four 0 to 4.
                        for (int lv = 0; lv < 7; ++lv)
                            contr.i(rng.bounded(lv < 3 ? 20 : 5));
                        contr.t(dateText(hire.addDays(-int(rng.bounded(10))), b4)).row();
                        ++summary.contracts;

                        // Writes one variable of the current contract. It can use b1 again because
                        // the hire date was copied when it was bound.
                        auto variable = [&](const char* name, bool yes) {
                            decon.i(c.code)
                                .d(code)
                                .t(number)
                                .t(name)
                                .t(yes ? "S" : "N")
                                .t("ZENTAR")
                                .t(dateText(std::min(hire.addDays(1), cutoff), b1))
                                .t("A")
                                .row();
                            ++summary.variables;
                        };
                        // At most one variable per contract. Death always has VAR_MUER with S;
                        // elsewhere the same name appears with N, so its presence alone does not
                        // mean a death. The last case takes 5 % of what the one before left, about
                        // 4 % of the contracts marked A.
                        if (death)
                            variable("VAR_MUER", true);
                        else if (mark == "I" && chance(0.15))
                            variable("VAR_MUER", false);
                        else if (mark == "A" && chance(0.2))
                            variable("REC_SBOE", chance(0.5));
                        else if (mark == "A" && chance(0.05))
                            variable("VAR_MUER", false);
                    }
                }
            }
        }

        // A process log of the listing, so that the error report has something to print.
        {
            Inserter lp(db, "INSERT INTO GN_LOGPR VALUES (?,?,?,?,?,?,?,?,?,?,?)");
            lp.i(1)
                .i(1)
                .t("DEMO")
                .t("ZNmRiret")
                .t(dateText(cutoff, b1))
                .t(dateText(cutoff, b2))
                .t(dateText(cutoff, b3))
                .t("Archivo plano de ingresos y retiros")
                .t("DEMO")
                .t(dateText(cutoff, b4))
                .t("A")
                .row();
            // This insert names its columns, so the values follow that list and not the order of
            // the table.
            Inserter dl(
                db,
                "INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, "
                "COD_USUA, COD_PROG, FEC_PROC, RMT_THRD, TXT_ERRO) VALUES (?,?,?,?,?,?,?,?,?,?)");
            dl.t("DEMO")
                .t(dateText(cutoff, b1))
                .t("A")
                .i(1)
                .i(1)
                .t("DEMO")
                .t("ZNmRiret")
                .t(dateText(cutoff, b2))
                .i(1)
                .t("<b>10000037</b>  El nombre del empleado tiene un carácter que el archivo no "
                   "admite."
                   "\r\n<b>10000111</b>  Falta la fecha de retiro del contrato.")
                .row();
        }

        // Users, their companies and the program's permission.
        QString profile, users;
        // Without users both texts stay empty and neither file is written. They are filled here
        // but saved only after the databases are in place.
        if (options.makeUsers) {
            const QByteArray common = qgetenv("ZENTAR_DEMO_CLAVE");
            const DemoUser demoUsers[] = {
                {"DEMO", "Usuario de demostración", false, "", {1, 2, 3, 5}, "C", {1, 2, 5}},
                {"ADMIN", "Administrador de la nómina", false, "", {1, 2, 3, 5}, "A", {1, 2, 3, 5}},
                {"CONSULTA", "Usuario de consulta", false, "", {1, 2}, "C", {}},
                {"BLOQUEO",
                 "Usuario bloqueado",
                 true,
                 "Su usuario ha sido bloqueado por el administrador. Comuníquese con Gestión "
                 "Humana.",
                 {1},
                 "C",
                 {1}},
            };
            Inserter us(db, "INSERT INTO SV_USUAR VALUES (?,?,?,?,?,?,?,?,?,?,?)");
            Inserter ue(db, "INSERT INTO SV_USEMP VALUES (?,?,?)");
            Inserter up(db, "INSERT INTO SV_USPRO VALUES (?,?,?,?,?,?,?,?,?,?)");
            users = "; Usuarios de la base de datos de demostración y sus contraseñas.\n";
            for (const DemoUser& u : demoUsers) {
                // With ZENTAR_DEMO_CLAVE set, all the accounts share that password; otherwise each
                // gets a random one. The table receives the hash, and the clear text goes only
                // into the two texts for the files.
                const QString password =
                    common.isEmpty() ? PasswordHash::randomPassword(16) : QString::fromUtf8(common);
                us.t(u.code)
                    .t(QString::fromUtf8(u.name))
                    .t(PasswordHash::make(password))
                    .t("S")
                    .t(u.blocked ? "S" : "N")
                    .t(QString::fromUtf8(u.blockMessage))
                    .i(0)
                    .null()
                    .t("ZENTAR")
                    .t(stamp)
                    .t("A")
                    .row();
                for (int company : u.companies) {
                    ue.t(u.code).i(company).t(u.type).row();
                    // A company without permission still gets its row, with N in place of S: DEMO
                    // has one for company 3, and CONSULTA has nothing but such rows.
                    const bool allowed = u.programCompanies.contains(company);
                    const char* yes = allowed ? "S" : "N";
                    up.t(u.code)
                        .t("ZNmRiret")
                        .i(company)
                        .t(yes)
                        .t(yes)
                        .t("N")
                        .t("N")
                        .t("N")
                        .t(yes)
                        .t(yes)
                        .row();
                }
                // EmpresaTipo joins the first company and the type, giving 1A for ADMIN.
                users += QString("\n[%1]\nCredencial=%2\nEmpresaTipo=%3%4\n")
                             .arg(u.code, password)
                             .arg(u.companies.first())
                             .arg(u.type);
                // The 1C is written out and matches DEMO's first company and type in the table
                // above; a change there must be made here too.
                if (QString(u.code) == "DEMO")
                    profile = QString("; Perfil de la sesión de demostración del menú.\n[SESION]\n"
                                      "Servidor=localhost\nProtocolo=DCOM\nUsuario=%1\n"
                                      "Credencial=%2\nEmpresaTipo=1C\n")
                                  .arg(u.code, password);
            }
        }
        // Built over the finished tables and before COMMIT, so the file never holds the rows
        // without their indexes once the transaction has ended.
        for (const QByteArray& definition : indexes)
            run(db, definition.constData());
        run(db, "COMMIT");
        // Possible only outside a transaction. WAL is recorded in the file itself, so later
        // connections find it set.
        run(db, "PRAGMA journal_mode=WAL");
        // Comes after the indexes are back, since the statistics it gathers describe them.
        run(db, "ANALYZE");
        // The connection must be gone before the renames: pages still in the temporary file's WAL
        // would not follow it to its new name.
        database.reset();

        // The old companions must go with the old files, or a WAL left there would lie beside a
        // database it does not belong to.
        for (const char* s : {"", "-wal", "-shm", "-journal"}) {
            QFile::remove(target + s);
            QFile::remove(targetServer + s);
        }
        // The server's file goes first, so the main database does not appear under its name before
        // the other is there.
        if (!QFile::rename(tempServer, targetServer))
            throw Exception(
                QString("No fue posible dejar la base de datos en %1").arg(targetServer));
        if (!QFile::rename(temp, target))
            throw Exception(QString("No fue posible dejar la base de datos en %1").arg(target));
        // A failure from here on is still raised, but the new databases stay: the handler removes
        // only the temporary names.
        if (options.makeUsers) {
            if (!options.profileFile.isEmpty())
                writePrivateFile(options.profileFile, profile);
            if (!options.usersFile.isEmpty())
                writePrivateFile(options.usersFile, users);
        }
    } catch (...) {
        // The ServerDatabase was declared inside the try block and is already destroyed here, so
        // the files are deleted after their owner is gone. The exception then goes on to the
        // caller.
        for (const char* s : {"", "-wal", "-shm", "-journal"}) {
            QFile::remove(temp + s);
            QFile::remove(tempServer + s);
        }
        throw;
    }
    summary.seconds = double(timer.elapsed()) / 1000.0;
    return summary;
}
