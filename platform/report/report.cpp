// The run of a report: walks the template's bands over the data sources, evaluates the text
// expressions, lays out and grows the objects, breaks pages (splitting a band whose objects may
// continue), keeps the counters and sums, and writes each finished page into the prepared
// report. One ReportRun lives for one prepare(); the template is only read.
#include "platform/report/report.h"

#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"
#include "platform/report/pdfpages.h"
#include "platform/report/reportexport.h"
#include "platform/report/textlayout.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Template measures are in millimetres and the prepared page is in points, so geometry is
// multiplied by this once, at layout. A width of 210 mm becomes 210 * 72 / 25.4 = 595.28 points.
constexpr double kPt = 72.0 / 25.4; // points per millimetre
// Taken off both sides of a text box before lines are broken, so a box 100 points wide offers 97
// to its text. layoutBand and emitSlice must use the same margins, or the alignment offsets no
// longer match the line breaks.
constexpr double kGapX = 1.5;       // inner margins of a text box, points
constexpr double kGapY = 1.0;

// One piece of a text: literal, or an expression between brackets.
struct Segment
{
    // The kind decides which other members are filled: Literal, Variable and Count use text, Field
    // and Sum use dataset and field, and Count and Sum also carry a key. Page, Line, Date and Time
    // need nothing more.
    enum class Kind
    {
        Literal,
        Page,
        Line,
        Date,
        Time,
        Count,
        Sum,
        Field,
        Variable
    };
    Kind kind = Kind::Literal;
    QString text; // literal text, variable name, band name (count)
    QString dataset, field;
    // The upper-case key lets footers and data bands match whatever the case written in the
    // template. wireAccumulators compares it as text, so its exact shape must agree with what
    // parseExpression builds.
    QString key; // accumulator key: "COUNT(BAND)" / "SUM(DS.FIELD)" in upper case
};

using Parsed = std::vector<Segment>;

// Letters are any Unicode letters, so accented band and variable names pass. An empty string
// fails, which is how an empty pair of brackets ends up as an invalid expression.
bool isIdentifier(const QString& s)
{
    if (s.isEmpty() || s[0].isDigit())
        return false;
    for (QChar c : s) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

// DATASET."FIELD" (also DATASET.FIELD)
bool splitField(const QString& e, QString& ds, QString& field)
{
    // The first dot separates the two parts and later dots stay in the field name. A missing dot
    // or one in first place means this is no field reference, and the caller goes on to try
    // something else.
    const int dot = e.indexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    ds = e.left(dot).trimmed();
    field = e.mid(dot + 1).trimmed();
    if (field.size() >= 2 && field.startsWith(QLatin1Char('"')) && field.endsWith(QLatin1Char('"')))
        field = field.mid(1, field.size() - 2);
    // The dataset must be an identifier, but the field may hold blanks or signs, since column
    // names do. A quote left after the outer pair was removed marks a malformed name. The output
    // arguments may already have been changed when this returns false.
    return isIdentifier(ds) && !field.isEmpty() && !field.contains(QLatin1Char('"'));
}

// Reserved words are tested before anything else, so a variable called DATE or TIME cannot be
// reached from a text. A field is recognised by its dot before the plain name is taken as a
// variable. What matches nothing raises an Exception naming the object, so a bad expression stops
// the run instead of printing its source.
Segment parseExpression(const QString& raw, const QString& owner)
{
    const QString e = raw.trimmed();
    const QString up = e.toUpper();
    Segment s;
    if (up == QLatin1String("PAGE#")) {
        s.kind = Segment::Kind::Page;
    } else if (up == QLatin1String("LINE#")) {
        s.kind = Segment::Kind::Line;
    } else if (up == QLatin1String("DATE")) {
        s.kind = Segment::Kind::Date;
    } else if (up == QLatin1String("TIME")) {
        s.kind = Segment::Kind::Time;
    } else if ((up.startsWith(QLatin1String("COUNT(")) || up.startsWith(QLatin1String("SUM("))) &&
               up.endsWith(QLatin1Char(')'))) {
        const bool count = up.startsWith(QLatin1String("COUNT("));
        // Cuts out what stands between the parentheses. "COUNT(Band1)" has 12 characters, so
        // mid(6, 5) gives "Band1"; "SUM(Ds.Total)" has 13, so mid(4, 8) gives "Ds.Total".
        const QString arg = e.mid(count ? 6 : 4, e.size() - (count ? 7 : 5)).trimmed();
        if (count) {
            if (!isIdentifier(arg))
                throw Exception(
                    QStringLiteral("Expresión no válida en \"%1\": [%2]").arg(owner, e));
            s.kind = Segment::Kind::Count;
            s.text = arg;
            s.key = QStringLiteral("COUNT(") + arg.toUpper() + QLatin1Char(')');
        } else {
            if (!splitField(arg, s.dataset, s.field))
                throw Exception(
                    QStringLiteral("Expresión no válida en \"%1\": [%2]").arg(owner, e));
            s.kind = Segment::Kind::Sum;
            s.key = QStringLiteral("SUM(") + s.dataset.toUpper() + QLatin1Char('.') +
                    s.field.toUpper() + QLatin1Char(')');
        }
    } else if (splitField(e, s.dataset, s.field)) {
        s.kind = Segment::Kind::Field;
    } else if (isIdentifier(e)) {
        s.kind = Segment::Kind::Variable;
        s.text = e;
    } else {
        throw Exception(QStringLiteral("Expresión no válida en \"%1\": [%2]").arg(owner, e));
    }
    return s;
}

// Splits a text into literals and bracket expressions in printing order. "Total: [V.Total] EUR"
// gives three segments, an empty text gives none, and a "]" outside brackets is ordinary text. The
// number of segments matters later: evaluate() keeps a typed value just for a text that is one
// expression and nothing else.
Parsed parseText(const QString& text, const QString& owner)
{
    Parsed out;
    QString lit;
    int i = 0;
    while (i < text.size()) {
        if (text[i] == QLatin1Char('[')) {
            // A bracket that holds a quoted field name may contain "]" inside the quotes.
            int j = i + 1;
            bool quoted = false;
            while (j < text.size() && (quoted || text[j] != QLatin1Char(']'))) {
                if (text[j] == QLatin1Char('"'))
                    quoted = !quoted;
                ++j;
            }
            // The scan also ends here when a quote inside the brackets is never closed, because
            // "]" does not count while quoted is true.
            if (j >= text.size())
                throw Exception(QStringLiteral("Falta \"]\" en el texto de \"%1\"").arg(owner));
            if (!lit.isEmpty()) {
                out.push_back({Segment::Kind::Literal, lit, {}, {}, {}});
                lit.clear();
            }
            out.push_back(parseExpression(text.mid(i + 1, j - i - 1), owner));
            i = j + 1;
        } else {
            lit += text[i++];
        }
    }
    if (!lit.isEmpty())
        out.push_back({Segment::Kind::Literal, lit, {}, {}, {}});
    return out;
}

// The values of the current row of a master data band, kept so that a group footer printed
// after the cursor moved on still sees the group's last row.
struct RowSnapshot
{
    // Not owned. The snapshot copies values out of the source, so moving the cursor does not
    // change what the bands see until read() is called again.
    ReportDataSource* source = nullptr;
    QStringList names;
    std::vector<Variant> values;
    void read()
    {
        // Values are stored in the order of names. runSection and the accumulator feeds index this
        // vector with numbers obtained from the source's fieldIndex(), so both numberings have to
        // agree.
        values.resize(std::size_t(names.size()));
        for (int i = 0; i < names.size(); ++i)
            values[std::size_t(i)] = source->valueAt(i);
    }
    int index(const QString& field) const
    {
        for (int i = 0; i < names.size(); ++i) {
            if (names[i].compare(field, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
};

// What event handlers may change in an object during a run, kept apart from the template. A change
// stays in force for later printings until a handler changes it again.
struct ObjState
{
    QString text;
    bool visible = true;
};

// A laid-out object of a band about to print; coordinates in points relative to the band.
struct LaidObject
{
    // Points into the template, so the template must stay unchanged while laid objects exist.
    const ReportObject* obj = nullptr;
    double left = 0, top = 0, width = 0, height = 0;
    std::vector<LaidLine> lines;
    PreparedFont font;
    double lineH = 0, ascent = 0, textTop = 0; // textTop: first line's top within the band
    // With a designed ascent of 10 points and a fitted font of ascent 7 the text moves down 3, and
    // its baseline stays level with the neighbouring texts.
    double raise = 0; // how far down a smaller fitted font moves to keep the designed baseline
    bool isNumber = false;
    bool isDate = false; // printed from a date value (days in `number`, its pattern in dateFormat)
    bool label = false;  // a text with no value in it
    double number = 0;
    QString dateFormat;
    QString whole; // the text the object prints, before its box cuts it into lines
    int picture = -1;
    QSizeF pictureSize;
    int chart = -1;
};

// A picture the run has met: its index in the prepared report (-1: bytes that are no picture)
// and its size, so that a logo printed on every page is decoded once.
struct KnownPicture
{
    QByteArray bytes;
    int index = -1;
    QSizeF size;
};

// One running count or total. It belongs to a single footer band, and several data bands may add
// to it.
struct AccSlot
{
    double value = 0;
};

// Tells a data band what to do with a printed row: add one to the slot, or add the value found at
// fieldIndex in the row snapshot.
struct AccFeed
{
    AccSlot* slot;
    int fieldIndex; // -1 counts rows
};

} // namespace

// Takes each page as the run finishes it, instead of the prepared report; the report's tables
// (fonts, pictures) as they stand then come with it.
using PageSink = std::function<void(const PreparedReport& tables, PreparedPage& page)>;

// Walks the bands in template order. runBands groups them into sections, runSection moves through
// the rows, and printBand lays a band out with layoutBand and writes it through emitSlice, calling
// newPage when the body is full. y_ is the shared print position that these methods advance. Event
// handlers receive this object as their ScriptContext, so what they set acts on the layout that
// follows. The maps hold pointers into the template and the instance serves one run, since run()
// moves the result out.
class ReportRun final : public ScriptContext
{
public:
    explicit ReportRun(Report& r, PageSink sink = {})
        : r_(r), t_(r.template_), sink_(std::move(sink))
    {
    }

    PreparedReport run();

    // ScriptContext
    QString name() const override { return current_; }
    Variant value(const QString& dataset, const QString& field) const override
    {
        return fieldValue(dataset, field);
    }
    Variant variable(const QString& name) const override;
    // Values set here come first in variable(), ahead of the report's value handler, its stored
    // values and the template's defaults. Names are case-sensitive in this table.
    void setVariable(const QString& name, const Variant& v) override { vars_[name] = v; }
    QString text(const QString& object) const override;
    void setText(const QString& object, const QString& text) override;
    bool visible(const QString& name) const override;
    void setVisible(const QString& name, bool visible) override;
    int page() const override { return pageNo_; }
    int line() const override { return line_; }

private:
    // set-up
    void indexBands(const std::vector<ReportBand>& bands, bool topLevel);
    void registerAccumulators(const ReportBand& band);
    void wireAccumulators(const std::vector<ReportBand>& bands);

    // bands
    void runBands(const std::vector<ReportBand>& bands, bool topLevel);
    void runSection(const std::vector<const ReportBand*>& headers, const ReportBand& master,
                    const std::vector<const ReportBand*>& footers);
    // A negative atY prints at y_ and advances it; a position of zero or more prints there and
    // leaves y_ alone, as the page footers need.
    void printBand(const ReportBand& band, PreparedArea area, double atY = -1);
    void emitSlice(const ReportBand& band, const std::vector<LaidObject>& objs, double bandH,
                   double from, double to, double pageY, PreparedArea area, QString* collect);
    std::vector<LaidObject> layoutBand(const ReportBand& band, double& bandH);
    void runEvents(const QString& name);

    // pages
    void startPage();
    void endPage();
    // May be reached in the middle of a band: endPage and startPage then print other bands through
    // printBand, which is why printBand saves and restores band_.
    void newPage()
    {
        endPage();
        startPage();
    }
    void printColumnFooters();
    // The lowest point the flowing bands may reach. Page and column footers have their designed
    // heights set aside here, so a column footer printed directly under the last row still has
    // room.
    double bodyBottom() const { return pageH_ - marginBottom_ - footerH_ - colFooterH_; }

    // values
    QString evaluate(const ReportObject& obj, const QString& text, LaidObject& value);
    Variant segmentValue(const Segment& s) const;
    Variant fieldValue(const QString& dataset, const QString& field) const;
    // The returned reference points into parseCache_, and a later insertion may move the entries,
    // so don't hold it across another call of parsed().
    const Parsed& parsed(const QString& text, const QString& owner);
    // The reference holds until the next call, which may replace the last entry or make the list
    // grow.
    const KnownPicture& picture(const QByteArray& bytes);
    // A chart's values: every row of its source, read when its band prints.
    ReportChart chartOf(const ReportObject& o, const QString& title);
    ObjState& state(const ReportObject& o);

    Report& r_;
    const ReportTemplate& t_;
    PageSink sink_;
    PreparedReport out_;
    PreparedPage page_;
    bool pageOpen_ = false;
    int pageNo_ = 0;
    // The number behind LINE# and the odd-row colour: the current row of the section in progress,
    // counted from 1. Nested sections and reprinted headers put it back when they finish.
    int line_ = 0;
    double y_ = 0;
    double pageW_ = 0, pageH_ = 0, left_ = 0, top_ = 0, width_ = 0, marginBottom_ = 0;
    double footerH_ = 0, colFooterH_ = 0, bodyTopOfPage_ = 0;
    bool colFooterDone_ = false;
    bool bodyClosed_ = false; // the last column footer has printed
    quint32 groupSeq_ = 0;
    TDateTime started_;
    QString current_;
    const ReportBand* band_ = nullptr;

    // Filled from the top level of the template. Furniture bands inside a sub-report are not
    // listed here, and runBands passes over them too, so they do not print.
    std::vector<const ReportBand*> pageHeaders_, columnHeaders_, columnFooters_, pageFooters_;
    QHash<QString, const ReportBand*> bandsByName_;
    QHash<QString, const ReportObject*> objectsByName_;
    QHash<const ReportObject*, ObjState> states_;
    QHash<const ReportBand*, bool> bandVisible_;
    QHash<QString, Variant> vars_;
    QHash<QString, Parsed> parseCache_;
    std::vector<KnownPicture> pictures_;
    QHash<QString, QByteArray> resources_; // picture files by path, read once
    QHash<QString, RowSnapshot*> active_;  // by lower-case dataset name
    QHash<QString, int> counts_;           // rows printed per band name (upper case)
    // A deque because accs_ and feeds_ keep pointers to its elements, and appending to a deque
    // leaves existing elements where they are. A vector would leave those pointers dangling as it
    // grew.
    std::deque<AccSlot> slots_;
    QHash<const ReportBand*, QHash<QString, AccSlot*>> accs_;
    QHash<const ReportBand*, std::vector<AccFeed>> feeds_;
    // Column and page footers, whose accumulators go back to zero at the end of a page rather than
    // at the end of a group.
    std::vector<const ReportBand*> pageScoped_;
    int outlineLevel_ = 0;
    // The group headers whose groups are open, outer first (a page that begins inside them
    // prints again those marked to); true while they print again.
    std::vector<const ReportBand*> openGroups_;
    bool reprinting_ = false;
    quint32 dataRow_ = 0;                               // printings of data bands so far
    QHash<const ReportBand*, std::uint16_t> dataBands_; // index in the prepared report's table
};

// ---------------------------------------------------------------------------------------------
// set-up

void ReportRun::indexBands(const std::vector<ReportBand>& bands, bool topLevel)
{
    // Prepares the lookup tables before anything prints, going down into sub-reports. When two
    // bands share a name the first one keeps it, and the same goes for objects, so handlers that
    // use the name reach the first.
    for (const ReportBand& b : bands) {
        if (!b.name.isEmpty() && !bandsByName_.contains(b.name.toUpper()))
            bandsByName_.insert(b.name.toUpper(), &b);
        bandVisible_[&b] = b.visible;
        if (topLevel) {
            switch (b.kind) {
            case ReportBand::Kind::PageHeader:
                pageHeaders_.push_back(&b);
                break;
            case ReportBand::Kind::ColumnHeader:
                columnHeaders_.push_back(&b);
                break;
            case ReportBand::Kind::ColumnFooter:
                columnFooters_.push_back(&b);
                break;
            case ReportBand::Kind::PageFooter:
                pageFooters_.push_back(&b);
                break;
            default:
                break;
            }
        }
        for (const ReportObject& o : b.objects) {
            if (!o.name.isEmpty() && !objectsByName_.contains(o.name.toUpper()))
                objectsByName_.insert(o.name.toUpper(), &o);
            states_.insert(&o, ObjState{o.text, o.visible});
            if (o.kind == ReportObject::Kind::SubReport && o.subBands)
                indexBands(*o.subBands, false);
        }
        registerAccumulators(b);
    }
}

// Footers and the summary get slots of their own, so the same SUM in a group footer and in the
// summary covers different rows. In other bands COUNT falls back to the rows printed so far and
// SUM gives zero.
void ReportRun::registerAccumulators(const ReportBand& b)
{
    const bool scoped =
        b.kind == ReportBand::Kind::GroupFooter || b.kind == ReportBand::Kind::ReportSummary ||
        b.kind == ReportBand::Kind::ColumnFooter || b.kind == ReportBand::Kind::PageFooter;
    if (!scoped)
        return;
    for (const ReportObject& o : b.objects) {
        if (o.kind != ReportObject::Kind::Text)
            continue;
        // Slots come from the texts as the template has them, before any event handler has run. A
        // key used twice in one band shares a slot, so its rows are not added twice.
        for (const Segment& s : parsed(o.text, o.name)) {
            if ((s.kind == Segment::Kind::Count || s.kind == Segment::Kind::Sum) &&
                !accs_[&b].contains(s.key)) {
                slots_.emplace_back();
                accs_[&b].insert(s.key, &slots_.back());
            }
        }
    }
    if (b.kind == ReportBand::Kind::ColumnFooter || b.kind == ReportBand::Kind::PageFooter)
        pageScoped_.push_back(&b);
}

// Needs the complete accs_ table, so indexBands must have gone through all bands first. Sub-report
// bands are wired as well, which lets an outer footer total the rows that a nested band prints.
void ReportRun::wireAccumulators(const std::vector<ReportBand>& bands)
{
    // Every master data band feeds the accumulators that count it or sum its dataset.
    for (const ReportBand& m : bands) {
        for (const ReportObject& o : m.objects) {
            if (o.kind == ReportObject::Kind::SubReport && o.subBands)
                wireAccumulators(*o.subBands);
        }
        if (m.kind != ReportBand::Kind::MasterData)
            continue;
        ReportDataSource* src = r_.dataSource(m.dataset);
        for (auto scope = accs_.begin(); scope != accs_.end(); ++scope) {
            for (auto a = scope.value().begin(); a != scope.value().end(); ++a) {
                const QString& key = a.key();
                if (key == QStringLiteral("COUNT(") + m.name.toUpper() + QLatin1Char(')')) {
                    feeds_[&m].push_back({a.value(), -1});
                } else if (src && key.startsWith(QStringLiteral("SUM(") + m.dataset.toUpper() +
                                                 QLatin1Char('.'))) {
                    // Takes the field back out of the key. For "SUM(VENTAS.TOTAL)" and a dataset
                    // name of 6 letters, mid(5 + 6, 17 - 6 - 6) starts at 11, takes 5 characters
                    // and gives "TOTAL". The name is in upper case from here on.
                    const QString field =
                        key.mid(5 + m.dataset.size(), key.size() - 6 - m.dataset.size());
                    const int idx = src->fieldIndex(field);
                    // Raised before the first page is laid out, so a misspelt field in a total
                    // fails at once and not after the rows have been read.
                    if (idx < 0)
                        throw Exception(QStringLiteral("El campo \"%1\" no existe en \"%2\"")
                                            .arg(field, m.dataset));
                    feeds_[&m].push_back({a.value(), idx});
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// values

const Parsed& ReportRun::parsed(const QString& text, const QString& owner)
{
    // The text itself is the key, so a text changed by a handler is parsed once for each distinct
    // wording. The owner serves error messages and plays no part in the lookup.
    auto it = parseCache_.find(text);
    if (it == parseCache_.end())
        it = parseCache_.insert(text, parseText(text, owner));
    return it.value();
}

const KnownPicture& ReportRun::picture(const QByteArray& bytes)
{
    // Pictures printed again and again are few (a logo, a signature): a short list compared by
    // bytes, most often the same shared data handed over again. Past it (a photograph a row),
    // each picture is decoded where it prints, as it must be anyway.
    constexpr std::size_t kKept = 32;
    for (const KnownPicture& k : pictures_) {
        // Comparing the data pointers first avoids going through the bytes when the same shared
        // array comes back. Different arrays with equal content are still found by the second
        // test.
        if (k.bytes.constData() == bytes.constData() || k.bytes == bytes)
            return k;
    }
    // Drops the newest entry, not the oldest: with 32 kept, the first 31 stay and the last place
    // is reused. Pictures met early, such as a logo in the header, therefore remain known however
    // many different ones follow.
    if (pictures_.size() >= kKept)
        pictures_.pop_back();
    KnownPicture k;
    k.bytes = bytes;
    const QImage img = QImage::fromData(bytes);
    if (!img.isNull()) {
        k.index = out_.pictureIndex(bytes);
        k.size = img.size();
    }
    // Bytes that could not be decoded are remembered too, with index -1, so they are not decoded
    // again while they stay in the list.
    pictures_.push_back(std::move(k));
    return pictures_.back();
}

ObjState& ReportRun::state(const ReportObject& o)
{
    return states_[&o];
}

Variant ReportRun::variable(const QString& name) const
{
    // The first source that knows the name wins: values set by handlers, then the report's value
    // handler, then stored values, then the template's default. An unknown name gives an empty
    // value, which prints as nothing, not an error.
    auto it = vars_.find(name);
    if (it != vars_.end())
        return it.value();
    if (r_.valueHandler_) {
        Variant v;
        if (r_.valueHandler_(name, v))
            return v;
    }
    auto st = r_.stored_.find(name);
    if (st != r_.stored_.end())
        return st.value();
    if (const ReportVariable* d = t_.variable(name))
        return d->value.isEmpty() ? Variant() : Variant(d->value);
    return {};
}

Variant ReportRun::fieldValue(const QString& dataset, const QString& field) const
{
    // While a section walks a dataset its snapshot answers, not the source. When a group footer
    // prints, the cursor already stands on the next group's first row, and reading the source
    // would print that group's values.
    if (RowSnapshot* snap = active_.value(dataset.toLower())) {
        const int i = snap->index(field);
        if (i < 0)
            throw Exception(
                QStringLiteral("El campo \"%1\" no existe en \"%2\"").arg(field, dataset));
        return snap->values[std::size_t(i)];
    }
    ReportDataSource* src = r_.dataSource(dataset);
    if (!src)
        throw Exception(QStringLiteral("No se encontró el conjunto de datos \"%1\"").arg(dataset));
    const int i = src->fieldIndex(field);
    if (i < 0)
        throw Exception(QStringLiteral("El campo \"%1\" no existe en \"%2\"").arg(field, dataset));
    // Outside a section the source's current row is read directly, for instance by a title band.
    // At the end of the data the result is empty, but an unknown field has already raised an
    // Exception.
    return src->Eof() ? Variant() : src->valueAt(i);
}

Variant ReportRun::segmentValue(const Segment& s) const
{
    switch (s.kind) {
    case Segment::Kind::Literal:
        return Variant(s.text);
    case Segment::Kind::Page:
        return Variant(std::int32_t(pageNo_));
    case Segment::Kind::Line:
        return Variant(std::int32_t(line_));
    case Segment::Kind::Date:
        // Both date and time come from the moment the run started, so the pages agree even when
        // the run passes midnight.
        return Variant::fromDate(DateOf(started_));
    case Segment::Kind::Time:
        return Variant(TimeToStr(started_));
    case Segment::Kind::Count:
    case Segment::Kind::Sum: {
        // band_ is the band being printed, so the same expression finds that band's own slot. The
        // slot covers the rows added since its last reset.
        if (band_) {
            auto scope = accs_.find(band_);
            if (scope != accs_.end()) {
                if (AccSlot* slot = scope.value().value(s.key)) {
                    if (s.kind == Segment::Kind::Count)
                        return Variant(std::int32_t(slot->value));
                    return Variant(slot->value);
                }
            }
        }
        // Without a slot of its own, COUNT gives the rows that band has printed since the run
        // began, across all its sections. The name is looked up in upper case, as runSection
        // stores it.
        if (s.kind == Segment::Kind::Count)
            return Variant(std::int32_t(counts_.value(s.text.toUpper())));
        return Variant(0.0);
    }
    case Segment::Kind::Field:
        return fieldValue(s.dataset, s.field);
    case Segment::Kind::Variable:
        return variable(s.text);
    }
    return {};
}

// The text of an object with its expressions replaced; an object that is one value alone keeps
// that value for the exports (a number, or a date with the pattern it printed with).
QString ReportRun::evaluate(const ReportObject& obj, const QString& text, LaidObject& value)
{
    value.isNumber = false;
    value.isDate = false;
    // The reference stays valid through the loop because segmentValue() works on segments that are
    // already parsed and adds nothing to the cache.
    const Parsed& segs = parsed(text, obj.name);
    QString out;
    for (const Segment& s : segs) {
        if (s.kind == Segment::Kind::Literal) {
            out += s.text;
            continue;
        }
        const Variant v = segmentValue(s);
        // The object's pattern applies to each numeric value within the text, so a mixed text like
        // "Total [V.Total]" is formatted too. Without a pattern the value takes the general form
        // of reportValueText.
        if (v.isNumeric() && !obj.numberFormat.isEmpty()) {
            out += FormatFloat(obj.numberFormat, v.toDouble());
        } else if (v.type() == VarType::Date && !obj.dateFormat.isEmpty()) {
            out += FormatDateTime(obj.dateFormat, v.toDate());
        } else {
            out += printableValue(reportValueText(v), obj.wordWrap);
        }
        // "[V.Total]" is one segment and keeps its number for the exports; "Total [V.Total]" is
        // two and stays plain text. The full value is kept, not the rounded one that was printed.
        if (segs.size() == 1 && v.isNumeric()) {
            value.isNumber = true;
            value.number = v.toDouble();
        } else if (segs.size() == 1 && v.type() == VarType::Date) {
            value.isDate = true;
            value.number = v.toDate().Value;
            // The pattern is recorded even when it is the system's short date, so the exports can
            // show the date in the form it was printed.
            value.dateFormat =
                obj.dateFormat.isEmpty() ? FormatSettings().ShortDateFormat : obj.dateFormat;
        }
    }
    return out;
}

// Returns the text with its brackets still in it, not the evaluated result. Unlike setText, an
// unknown name gives an empty string and raises nothing.
QString ReportRun::text(const QString& object) const
{
    const ReportObject* o = objectsByName_.value(object.toUpper());
    return o ? states_.value(o).text : QString();
}

void ReportRun::setText(const QString& object, const QString& text)
{
    const ReportObject* o = objectsByName_.value(object.toUpper());
    if (!o)
        throw Exception(QStringLiteral("No existe el objeto \"%1\" en el reporte").arg(object));
    states_[o].text = text;
}

bool ReportRun::visible(const QString& name) const
{
    // Objects are looked up before bands, here and in setVisible, so an object hides a band of the
    // same name from handlers. Both must keep this order to refer to the same thing.
    if (const ReportObject* o = objectsByName_.value(name.toUpper()))
        return states_.value(o).visible;
    if (const ReportBand* b = bandsByName_.value(name.toUpper()))
        return bandVisible_.value(b);
    return false;
}

void ReportRun::setVisible(const QString& name, bool on)
{
    if (const ReportObject* o = objectsByName_.value(name.toUpper())) {
        states_[o].visible = on;
        return;
    }
    if (const ReportBand* b = bandsByName_.value(name.toUpper())) {
        bandVisible_[b] = on;
        return;
    }
    throw Exception(QStringLiteral("No existe el objeto \"%1\" en el reporte").arg(name));
}

// Runs the handlers of a name in the order they were registered. Names are matched in upper case,
// as onBeforePrint stores them, and current_ tells the handler through name() what is about to
// print.
void ReportRun::runEvents(const QString& name)
{
    if (name.isEmpty())
        return;
    auto it = r_.handlers_.find(name.toUpper());
    if (it == r_.handlers_.end())
        return;
    const QString saved = current_;
    current_ = name;
    for (const ReportEventHandler& h : it.value())
        h(*this);
    current_ = saved;
}

ReportChart ReportRun::chartOf(const ReportObject& o, const QString& title)
{
    ReportDataSource* src = r_.dataSource(o.chartSource);
    if (!src)
        throw Exception(QStringLiteral("El gráfico \"%1\" lee la fuente de datos \"%2\", que el "
                                       "reporte no tiene")
                            .arg(o.name, o.chartSource));
    auto field = [&](const QString& name) {
        const int i = src->fieldIndex(name);
        if (i < 0)
            throw Exception(QStringLiteral("El gráfico \"%1\" lee el campo \"%2\", que la fuente "
                                           "de datos \"%3\" no tiene")
                                .arg(o.name, name, o.chartSource));
        return i;
    };
    ReportChart c;
    // evaluate() also reports a typed value, which a chart title has no use for, so it goes into
    // an object that is thrown away.
    LaidObject scratch;
    c.title = evaluate(o, title, scratch);
    c.emptyText = evaluate(o, o.chartEmpty, scratch);
    c.fontFamily = o.font.name;
    c.fontSize = o.font.size;
    // Field names are resolved before any row is read, so a missing column raises an Exception
    // even when the source is empty.
    const int category = field(o.chartCategory);
    std::vector<int> fields;
    for (const ReportObject::ChartSeries& d : o.chartSeries) {
        fields.push_back(field(d.field));
        ReportChartSeries s;
        s.title = d.title;
        s.line = d.line;
        s.secondary = d.secondary;
        s.color = d.color;
        c.series.push_back(s);
    }
    // Rewinds the source and leaves its cursor at the end.
    for (src->First(); !src->Eof(); src->Next()) {
        c.categories << reportValueText(src->valueAt(category));
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Variant v = src->valueAt(fields[i]);
            // An empty value counts as 0 so that each series keeps one value per category;
            // skipping it would shift the later values to the wrong categories.
            c.series[i].values.push_back(v.isClear() ? 0.0 : v.toDouble());
        }
    }
    return c;
}

// ---------------------------------------------------------------------------------------------
// layout and output

std::vector<LaidObject> ReportRun::layoutBand(const ReportBand& band, double& bandH)
{
    std::vector<LaidObject> objs;
    // The designed height is the minimum. A band that stretches grows to its lowest object and
    // never shrinks below this.
    bandH = band.height * kPt;
    for (const ReportObject& o : band.objects) {
        if (o.kind == ReportObject::Kind::SubReport)
            continue;
        // Handlers run before the state is read, so a text or visibility they set applies to this
        // very printing. Accumulators and the row snapshot are already in place, so handlers see
        // the values the object will print.
        runEvents(o.name);
        const ObjState& st = state(o);
        // A hidden object is left out of the layout, but the other objects keep their designed
        // positions.
        if (!st.visible)
            continue;
        LaidObject lo;
        lo.obj = &o;
        lo.left = o.rect.x() * kPt;
        lo.top = o.rect.y() * kPt;
        lo.width = o.rect.width() * kPt;
        lo.height = o.rect.height() * kPt;
        if (o.kind == ReportObject::Kind::Text) {
            const QString text = evaluate(o, st.text, lo);
            const Parsed& segs = parsed(st.text, o.name);
            // True for an empty text as well, since all_of holds on an empty range.
            lo.label = std::all_of(segs.begin(), segs.end(), [](const Segment& s) {
                return s.kind == Segment::Kind::Literal;
            });
            lo.font = {o.font.name, float(o.font.size), o.font.bold, o.font.italic,
                       o.font.underline};
            const std::vector<TextRun> runs =
                o.markup
                    ? parseMarkup(text, o.font.bold, o.font.italic, o.font.underline)
                    : std::vector<TextRun>{{text, o.font.bold, o.font.italic, o.font.underline}};
            // Blanks at the end print as nothing (the layout drops them), so they are no part
            // of the value a cut leaves out.
            for (const TextRun& run : runs)
                lo.whole += run.text;
            // emitSlice compares this with the lines it printed, joined by blanks, so characters
            // that do not print are taken out first. Otherwise a complete text would look like one
            // that was cut.
            lo.whole.remove(QLatin1Char('\r'));
            while (lo.whole.endsWith(QLatin1Char(' ')))
                lo.whole.chop(1);
            const double avail = std::max(1.0, lo.width - 2 * kGapX);
            // The designed font gives the lines their height and baseline; a number that does
            // not fit prints smaller on that baseline, never cut nor broken.
            lo.lineH = TextMeasurer::lineHeight(lo.font);
            lo.ascent = TextMeasurer::ascent(lo.font);
            // The fitted font replaces lo.font after lineH and ascent were taken from the designed
            // one, so the line spacing does not change. Texts with markup are excluded and keep
            // their designed size.
            if (lo.isNumber && !o.markup) {
                lo.font = TextMeasurer::fitting(lo.font, text, avail);
                lo.raise = lo.ascent - TextMeasurer::ascent(lo.font);
            }
            lo.lines = TextMeasurer::layout(runs, lo.font, avail, o.wordWrap && !lo.isNumber);
            // Three lines of 10 points need 3 * 10 + 2 * 1 = 32 points.
            const double content = double(lo.lines.size()) * lo.lineH + 2 * kGapY;
            if (o.grow && text.trimmed().isEmpty())
                ; // an empty growing box keeps its designed height
            else if (o.grow)
                lo.height = std::max(lo.height, content);
            // Negative when a fixed box is too small, and then the text starts at the top whatever
            // the alignment. A box of 40 with 32 of content has 8 to spare: centring moves the
            // text down 4, bottom alignment 8.
            double slack = lo.height - content;
            lo.textTop = lo.top + kGapY;
            if (slack > 0 && o.vAlign == ReportVAlign::Center)
                lo.textTop += slack / 2;
            else if (slack > 0 && o.vAlign == ReportVAlign::Bottom)
                lo.textTop += slack;
            // What the box cannot hold is cut where it shows: the last line a fixed box holds
            // takes what follows as far as it fits and ends in "…", a line wider than the box is
            // cut to end in "…" inside it, so nothing runs over its neighbours.
            if (!o.grow) {
                std::size_t shown = 0;
                // A line counts as shown if no more than a quarter of it passes the bottom. With
                // lines of 10 a box 29 high still holds three, because 1 + 30 = 31 is within 29 +
                // 2.5. emitSlice applies the same quarter, and the two must agree, or the line
                // that received the "…" might not be the last one printed.
                while (shown < lo.lines.size() && lo.textTop + double(shown + 1) * lo.lineH <=
                                                      lo.top + lo.height + lo.lineH * 0.25)
                    ++shown;
                TextMeasurer::keepLines(lo.lines, shown, lo.font, avail);
            }
            for (LaidLine& line : lo.lines)
                TextMeasurer::clip(line, lo.font, avail, false);
        } else if (o.kind == ReportObject::Kind::Chart) {
            lo.chart = out_.addChart(chartOf(o, st.text));
        } else if (o.kind == ReportObject::Kind::Picture) {
            QByteArray bytes;
            // A field takes precedence over a file, and when its value is empty no picture prints;
            // the file is not used instead.
            if (!o.pictureField.isEmpty()) {
                QString ds, field;
                if (!splitField(o.pictureField, ds, field))
                    throw Exception(
                        QStringLiteral("Campo de imagen no válido en \"%1\"").arg(o.name));
                const Variant v = fieldValue(ds, field);
                // Binary fields give their bytes as they are. Other types go through text with one
                // byte per character, which Latin-1 keeps unchanged for codes up to 255.
                if (!v.isClear())
                    bytes = v.type() == VarType::Binary ? v.rawBinary() : v.toString().toLatin1();
            } else if (!o.pictureResource.isEmpty()) {
                // A file that cannot be opened is stored as empty bytes, so it is tried once per
                // run and its place stays blank without stopping the report.
                auto known = resources_.constFind(o.pictureResource);
                if (known == resources_.constEnd()) {
                    QFile f(o.pictureResource);
                    known =
                        resources_.insert(o.pictureResource,
                                          f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
                }
                bytes = known.value();
            }
            if (!bytes.isEmpty()) {
                const KnownPicture& known = picture(bytes);
                lo.picture = known.index;
                lo.pictureSize = known.size;
            }
        }
        // Without stretch the band keeps its height even if an object grew past it, and printBand
        // then emits nothing of the text lines below the band's bottom.
        if (band.stretch)
            bandH = std::max(bandH, lo.top + lo.height);
        objs.push_back(std::move(lo));
    }
    return objs;
}

// Writes the part of a laid-out band between from and to, both measured from the band's top, with
// from landing at pageY. A band that fits is one slice from 0 to bandH; a split band is emitted
// once per page from the same layout, so its texts are not evaluated again.
void ReportRun::emitSlice(const ReportBand& band, const std::vector<LaidObject>& objs, double bandH,
                          double from, double to, double pageY, PreparedArea area, QString* collect)
{
    // Band position to page position: with from at 100 and the slice placed at 50, something 130
    // down the band prints at 50 + 130 - 100 = 80.
    auto py = [&](double bandY) { return float(pageY + bandY - from); };
    auto rect = [&](double x, double top, double w, double h, QRgb fill, QRgb line, double lw) {
        // Rectangles are cut to the slice and continue in the next one: one from 90 to 150 in a
        // slice from 100 to 140 prints 40 points high.
        const double t = std::max(top, from), b = std::min(top + h, to);
        if (b <= t)
            return;
        PreparedItem it;
        it.kind = PreparedKind::Rect;
        it.area = area;
        it.x = float(x);
        it.y = py(t);
        it.w = float(w);
        it.h = float(b - t);
        it.fill = fill;
        it.color = line;
        it.lineWidth = float(lw);
        page_.items.push_back(it);
    };
    // Does no clipping of its own, so callers check or trim the coordinates first.
    auto lineItem = [&](double x1, double y1, double x2, double y2, const ReportObject& o) {
        PreparedItem it;
        it.kind = PreparedKind::Line;
        it.area = area;
        it.x = float(x1);
        it.y = py(y1);
        it.w = float(x2 - x1);
        it.h = float(y2 - y1);
        it.color = o.lineColor;
        it.lineWidth = float(o.lineWidth);
        page_.items.push_back(it);
    };
    std::uint8_t level = 0;
    std::uint16_t dataBand = 0;
    if (band.kind == ReportBand::Kind::MasterData) {
        // The band enters the report's table when it first prints, which gives that table its
        // order. The cached index avoids adding it again for later rows.
        auto known = dataBands_.constFind(&band);
        if (known == dataBands_.constEnd())
            known =
                dataBands_.insert(&band, std::uint16_t(out_.addDataBand({band.name, band.sheet})));
        dataBand = known.value();
    }
    const std::uint8_t depth = std::uint8_t(std::min<std::size_t>(255, openGroups_.size()));
    if (band.kind == ReportBand::Kind::GroupHeader) {
        // When a header prints for the first time it is not in openGroups_ yet, so find() returns
        // the end and the level is one more than the groups around it. When it prints again on a
        // new page it is found at its own place. The second of two headers gets level 2 both ways:
        // 1 + 1.
        const auto open = std::find(openGroups_.begin(), openGroups_.end(), &band);
        level = std::uint8_t(std::min<std::ptrdiff_t>(7, open - openGroups_.begin() + 1));
    }
    // Drawn before the objects, so it lies beneath them. Rows 1, 3, 5 and so on are coloured, and
    // bandH makes the colour cover the stretched height.
    if (band.oddRowColor && band.kind == ReportBand::Kind::MasterData && (line_ % 2) == 1)
        rect(left_, 0, width_, bandH, band.oddRowColor, 0, 0);

    for (const LaidObject& lo : objs) {
        const ReportObject& o = *lo.obj;
        const double x = left_ + lo.left;
        const double bottom = lo.top + lo.height;
        if (bottom <= from || lo.top >= to)
            continue;
        switch (o.kind) {
        case ReportObject::Kind::Text: {
            if (o.background)
                rect(x, lo.top, lo.width, lo.height, o.background, 0, 0);
            // Taken anew for each slice, so an object continued on the next page has a different
            // group there. Counting starts at 1 because 0 means no group.
            const quint32 group = ++groupSeq_;
            const int fontBase = out_.fontIndex(lo.font);
            // What this slice prints of the object, lines joined by a blank: when it is not the
            // whole text, the object's first item keeps the whole of it.
            const std::size_t firstItem = page_.items.size();
            QString printed;
            bool linePrinted = false;
            for (std::size_t i = 0; i < lo.lines.size(); ++i) {
                const double ly = lo.textTop + double(i) * lo.lineH;
                // A line prints just when it lies wholly inside the slice, so it does not appear
                // half on one page and half on the next. The 0.01 absorbs rounding in the sums
                // that produced the limits.
                if (ly < from - 0.01 || ly + lo.lineH > to + 0.01)
                    continue;
                if (!o.grow && ly + lo.lineH > bottom + lo.lineH * 0.25)
                    continue; // clipped by a fixed-height box
                const LaidLine& line = lo.lines[i];
                if (linePrinted)
                    printed += QLatin1Char(' ');
                linePrinted = true;
                double off = 0;
                const double avail = lo.width - 2 * kGapX;
                if (o.hAlign == ReportHAlign::Center)
                    off = (avail - line.width) / 2;
                else if (o.hAlign == ReportHAlign::Right)
                    off = avail - line.width;
                for (const LaidRun& run : line.runs) {
                    if (run.run.text.isEmpty())
                        continue;
                    PreparedItem it;
                    it.kind = PreparedKind::Text;
                    it.area = area;
                    it.hAlign = std::uint8_t(o.hAlign);
                    // Markup can change the style from run to run, while family and fitted size
                    // are those of the object. The table is searched again just when the style
                    // differs from the object's font.
                    PreparedFont f = lo.font;
                    f.bold = run.run.bold;
                    f.italic = run.run.italic;
                    f.underline = run.run.underline;
                    it.font = std::uint16_t(f == lo.font ? fontBase : out_.fontIndex(f));
                    it.x = float(x + kGapX + off + run.x);
                    // The item's height remains the designed line height even when the font was
                    // fitted smaller; raise alone corrects the baseline.
                    it.y = py(ly + lo.raise);
                    it.w = float(run.width);
                    it.h = float(lo.lineH);
                    it.boxX = float(x);
                    it.boxW = float(lo.width);
                    it.color = o.color;
                    it.group = group;
                    it.isNumber = lo.isNumber;
                    it.isDate = lo.isDate;
                    it.label = lo.label;
                    if (band.kind == ReportBand::Kind::MasterData) {
                        it.dataRow = dataRow_;
                        it.dataBand = dataBand;
                        it.groupDepth = depth;
                    } else if (band.kind == ReportBand::Kind::GroupHeader) {
                        it.groupLevel = level;
                    }
                    it.number = lo.number;
                    if (lo.isNumber)
                        it.numberFormat = std::uint16_t(out_.numberFormatIndex(o.numberFormat));
                    else if (lo.isDate)
                        it.numberFormat = std::uint16_t(out_.numberFormatIndex(lo.dateFormat));
                    it.text = run.run.text;
                    printed += it.text;
                    if (collect) {
                        if (!collect->isEmpty())
                            *collect += QLatin1Char(' ');
                        *collect += it.text;
                    }
                    page_.items.push_back(std::move(it));
                }
            }
            // Covers both a text cut by its box and one split over two pages. Only the first item
            // of the slice carries it, so an export does not meet the same long text in each run.
            if (page_.items.size() > firstItem && printed != lo.whole)
                page_.items[firstItem].value = lo.whole;
            break;
        }
        case ReportObject::Kind::Picture: {
            // A picture is not divided: it prints in the slice that holds its top and is left out
            // of those that follow.
            if (lo.picture < 0 || lo.top < from - 0.01)
                break;
            // Keeps the proportions within the box: a picture of 200 by 100 in a box of 50 by 50
            // becomes 50 by 25. When centred it moves down 12.5; otherwise it stays at the top
            // left.
            QSizeF s = lo.pictureSize.scaled(QSizeF(lo.width, lo.height), Qt::KeepAspectRatio);
            double px = x, pyy = lo.top;
            if (o.center) {
                px += (lo.width - s.width()) / 2;
                pyy += (lo.height - s.height()) / 2;
            }
            PreparedItem it;
            it.kind = PreparedKind::Picture;
            it.area = area;
            it.x = float(px);
            it.y = py(pyy);
            it.w = float(s.width());
            it.h = float(s.height());
            it.picture = lo.picture;
            page_.items.push_back(it);
            break;
        }
        case ReportObject::Kind::Rect:
            rect(x, lo.top, lo.width, lo.height, o.fill, o.lineColor, o.lineWidth);
            break;
        case ReportObject::Kind::Line:
            if (lo.top >= from - 0.01 && lo.top + lo.height <= to + 0.01)
                lineItem(x, lo.top, x + lo.width, lo.top + lo.height, o);
            break;
        case ReportObject::Kind::Chart: {
            if (lo.chart < 0 || lo.top < from - 0.01)
                break;
            PreparedItem it;
            it.kind = PreparedKind::Chart;
            it.area = area;
            it.x = float(x);
            it.y = py(lo.top);
            it.w = float(lo.width);
            it.h = float(lo.height);
            it.chart = lo.chart;
            page_.items.push_back(it);
            break;
        }
        case ReportObject::Kind::SubReport:
            break;
        }
        // Rectangles and lines draw their own stroke, so a frame on them would be drawn twice.
        if (o.frame != FrameNone && o.kind != ReportObject::Kind::Rect &&
            o.kind != ReportObject::Kind::Line) {
            // In a split band the sides run along the part on this page, while the top and bottom
            // edges print where the box really begins and ends. A continued box is therefore open
            // at the page break.
            const double t = std::max(lo.top, from), b = std::min(bottom, to);
            if ((o.frame & FrameTop) && lo.top >= from)
                lineItem(x, lo.top, x + lo.width, lo.top, o);
            if ((o.frame & FrameBottom) && bottom <= to)
                lineItem(x, bottom, x + lo.width, bottom, o);
            if (o.frame & FrameLeft)
                lineItem(x, t, x, b, o);
            if (o.frame & FrameRight)
                lineItem(x + lo.width, t, x + lo.width, b, o);
        }
    }
}

// Order matters here: the band's event runs first, then its visibility is read, then it is laid
// out, then placed. A handler can thus hide the band or change its texts for this printing.
// Sub-reports inside it run last, once the band's own objects are on the page.
void ReportRun::printBand(const ReportBand& band, PreparedArea area, double atY)
{
    // Printing can nest, through a page break or a sub-report, and segmentValue looks up totals by
    // band_. Restoring it lets the outer band go on with its own totals.
    const ReportBand* savedBand = band_;
    band_ = &band;
    runEvents(band.name);
    if (!bandVisible_.value(&band, band.visible)) {
        band_ = savedBand;
        return;
    }
    // Counted once per printing and before the slices, so a row split over two pages carries the
    // same number on both.
    if (band.kind == ReportBand::Kind::MasterData)
        ++dataRow_;
    double bandH = 0;
    const std::vector<LaidObject> objs = layoutBand(band, bandH);
    QString outlineText;
    // Only a group header contributes to the outline, and not while it is printed again on a new
    // page, or a long group would be listed once per page.
    QString* collect =
        band.kind == ReportBand::Kind::GroupHeader && !reprinting_ ? &outlineText : nullptr;
    const int outlinePage = pageNo_;
    double outlineY = y_;

    // These bands are printed by startPage and endPage themselves. If they could break pages, a
    // footer that did not fit would call newPage, which prints footers again, without end.
    if (atY >= 0 || area != PreparedArea::Body || band.kind == ReportBand::Kind::ColumnHeader ||
        band.kind == ReportBand::Kind::ColumnFooter) {
        // Page furniture prints where it belongs, without breaking pages.
        const double at = atY >= 0 ? atY : y_;
        emitSlice(band, objs, bandH, 0, bandH, at, area, collect);
        if (atY < 0)
            y_ += bandH;
    } else {
        double from = 0;
        bool forced = false;
        // Each turn either prints the rest, moves to a new page or prints a slice. A band of zero
        // height prints nothing, though its event and its sub-reports still run.
        while (from < bandH - 0.01) {
            const double avail = bodyBottom() - y_;
            if (bandH - from <= avail + 0.01) {
                if (from == 0)
                    outlineY = y_;
                emitSlice(band, objs, bandH, from, bandH, y_, area, collect);
                y_ += bandH - from;
                break;
            }
            // At the top of the body another page would offer no more room, so a band that may not
            // be split is split all the same. Without this, one taller than the page would go on
            // asking for new pages.
            const bool atTop = y_ <= bodyTopOfPage_ + 0.01 || forced;
            const bool splittable = band.allowSplit || atTop;
            if (!splittable) {
                newPage();
                forced = true;
                continue;
            }
            // Cut where no text line of the band is cut in two.
            double cut = from + avail;
            for (const LaidObject& lo : objs) {
                if (lo.obj->kind != ReportObject::Kind::Text)
                    continue;
                for (std::size_t i = 0; i < lo.lines.size(); ++i) {
                    const double ly = lo.textTop + double(i) * lo.lineH;
                    // Pulls the cut up to the top of a line that crosses it. With 100 points free
                    // and a line of 12 starting at 95, the cut becomes 95 and the line goes to the
                    // next page.
                    if (ly < cut && ly + lo.lineH > cut + 0.01 && ly >= from)
                        cut = ly;
                }
            }
            // No line fits above the cut, so the slice would be empty. Further down the page a new
            // page is tried first; at the top the cut has to move on, otherwise from would stay
            // the same and the loop would not end.
            if (cut <= from + 0.01) {
                if (!atTop) {
                    newPage();
                    forced = true;
                    continue;
                }
                cut = from + avail; // a single line taller than the page: cut it
            }
            if (from == 0)
                outlineY = y_;
            emitSlice(band, objs, bandH, from, cut, y_, area, collect);
            from = cut;
            newPage();
            forced = true;
        }
    }
    if (collect && !outlineText.isEmpty())
        out_.addOutline(
            {outlineText, outlineLevel_, std::max(0, outlinePage - 1), float(outlineY)});

    // A sub-report placed in the band runs from the object's top downwards.
    const double bandTop = y_ - bandH;
    for (const ReportObject& o : band.objects) {
        if (o.kind != ReportObject::Kind::SubReport || !o.subBands || !state(o).visible)
            continue;
        y_ = bandTop + o.rect.y() * kPt;
        runBands(*o.subBands, false);
        // A sub-report shorter than the band still leaves y_ at the band's bottom, so the next
        // band does not print over it.
        y_ = std::max(y_, bandTop + bandH);
    }
    band_ = savedBand;
}

// Prints the rows of one dataset with their groups. Headers come outer first and footers inner
// first. The row snapshot is replaced between the footers of the old group and the headers of the
// new one, so each side sees its own values. Line number, open groups and the active snapshot are
// put back at the end because a section may run inside a row of another.
void ReportRun::runSection(const std::vector<const ReportBand*>& headers, const ReportBand& master,
                           const std::vector<const ReportBand*>& footers)
{
    ReportDataSource* src = r_.dataSource(master.dataset);
    if (!src)
        throw Exception(
            QStringLiteral("No se encontró el conjunto de datos \"%1\"").arg(master.dataset));
    RowSnapshot snap;
    snap.source = src;
    snap.names = src->fieldNames();
    std::vector<int> keyIdx;
    // A group must break on a field of the dataset its data band walks; a header that names no
    // dataset is taken to belong to it.
    for (const ReportBand* h : headers) {
        if (!h->dataset.isEmpty() && h->dataset.compare(master.dataset, Qt::CaseInsensitive) != 0)
            throw Exception(
                QStringLiteral("El grupo \"%1\" no es de \"%2\"").arg(h->name, master.dataset));
        const int i = src->fieldIndex(h->field);
        if (i < 0)
            throw Exception(QStringLiteral("El campo \"%1\" no existe en \"%2\"")
                                .arg(h->field, master.dataset));
        keyIdx.push_back(i);
    }
    const QString key = master.dataset.toLower();
    // A section nested in another over the same dataset replaces its snapshot for a while, and the
    // outer one is set again at the end.
    RowSnapshot* outer = active_.value(key);
    src->First();
    // An empty dataset prints nothing at all, neither headers nor footers.
    if (src->Eof())
        return;
    // active_ holds the address of a local variable, so the entry has to be replaced or removed
    // before this method returns.
    active_[key] = &snap;
    const int savedLine = line_;
    const std::vector<AccFeed>& feeds = feeds_[&master];
    const QString countKey = master.name.toUpper();
    auto resetFooter = [&](const ReportBand* f) {
        auto it = accs_.find(f);
        if (it != accs_.end()) {
            for (AccSlot* s : it.value())
                s->value = 0;
        }
    };
    // Groups opened by enclosing sections sit below this index and must survive, so levels of this
    // section count from here.
    const std::size_t outerGroups = openGroups_.size();
    auto closeGroupsFrom = [&](std::size_t level) {
        openGroups_.resize(std::min(openGroups_.size(), outerGroups + level));
    };
    auto printHeaders = [&](std::size_t fromLevel) {
        for (std::size_t l = fromLevel; l < headers.size(); ++l) {
            outlineLevel_ = int(l);
            // Also closes groups that have no footer of their own, which printFooters does not
            // reach.
            closeGroupsFrom(l);
            printBand(*headers[l], PreparedArea::Body);
            // Opened after it has printed: if the header itself moves to a new page, startPage
            // does not print it there a second time.
            openGroups_.push_back(headers[l]);
        }
    };
    auto printFooters = [&](std::size_t downTo) {
        // footers are listed inner first; footer k closes header (size-1-k)
        for (std::size_t k = 0; k < footers.size(); ++k) {
            // With two headers, footer 0 closes level 1 and footer 1 closes level 0. If just the
            // inner key changed, downTo is 1 and the loop stops after footer 0. runBands never
            // passes more footers than headers, so the subtraction cannot go below zero.
            const std::size_t level = headers.size() - 1 - k;
            if (level < downTo)
                break;
            // The group is still open while its footer prints, so a page break here repeats the
            // group's header above it. The totals are cleared afterwards, since the footer has to
            // read them first.
            printBand(*footers[k], PreparedArea::Body);
            resetFooter(footers[k]);
            closeGroupsFrom(level);
        }
    };
    snap.read();
    printHeaders(0);
    int row = 0;
    for (;;) {
        // Set from row each time, counting through the whole section without starting again at a
        // new group.
        line_ = ++row;
        printBand(master, PreparedArea::Body);
        counts_[countKey] += 1;
        // Added after the row has printed. If the row moved to a new page, the footer of the page
        // before was printed without it, and the row counts towards the page where it ends.
        for (const AccFeed& f : feeds) {
            if (f.fieldIndex < 0) {
                f.slot->value += 1;
            } else {
                const Variant& v = snap.values[std::size_t(f.fieldIndex)];
                // Empty and text values are passed over, so they leave the sum unchanged.
                if (v.isNumeric())
                    f.slot->value += v.toDouble();
            }
        }
        // The cursor moves on before the footers print, because only the next row shows which
        // groups have ended. The snapshot still holds the row just printed.
        src->Next();
        if (src->Eof()) {
            printFooters(0);
            break;
        }
        std::size_t changed = headers.size();
        for (std::size_t l = 0; l < headers.size(); ++l) {
            // Compares the new row with the last one from the outermost key inwards. Going from
            // (A, 1) to (B, 1) gives 0, so the inner group ends too although its own value is the
            // same.
            if (!(src->valueAt(keyIdx[l]) == snap.values[std::size_t(keyIdx[l])])) {
                changed = l;
                break;
            }
        }
        printFooters(changed);
        // Must stand between footers and headers: earlier, the footers would print the next
        // group's values; later, the headers would repeat the old ones.
        snap.read();
        printHeaders(changed);
    }
    closeGroupsFrom(0);
    line_ = savedLine;
    if (outer)
        active_[key] = outer;
    else
        active_.remove(key);
}

void ReportRun::runBands(const std::vector<ReportBand>& bands, bool topLevel)
{
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const ReportBand& b = bands[i];
        switch (b.kind) {
        case ReportBand::Kind::PageHeader:
        case ReportBand::Kind::PageFooter:
        case ReportBand::Kind::ColumnHeader:
        case ReportBand::Kind::ColumnFooter:
            break; // printed with the pages
        case ReportBand::Kind::ReportTitle:
            printBand(b, PreparedArea::Body);
            break;
        case ReportBand::Kind::GroupHeader:
        case ReportBand::Kind::MasterData: {
            std::vector<const ReportBand*> headers, footers;
            std::size_t j = i;
            // A section is a row of consecutive group headers, one data band and then at most as
            // many group footers as there were headers. The order in the template is what ties
            // them together.
            while (j < bands.size() && bands[j].kind == ReportBand::Kind::GroupHeader)
                headers.push_back(&bands[j++]);
            if (j >= bands.size() || bands[j].kind != ReportBand::Kind::MasterData)
                throw Exception(
                    QStringLiteral("El grupo \"%1\" no tiene banda de datos").arg(b.name));
            const ReportBand& master = bands[j++];
            while (j < bands.size() && bands[j].kind == ReportBand::Kind::GroupFooter &&
                   footers.size() < headers.size())
                footers.push_back(&bands[j++]);
            runSection(headers, master, footers);
            // The loop adds one, so it continues after the section. For two headers, a data band,
            // two footers and a summary, j ends at 5, i becomes 4 and the summary is next.
            i = j - 1;
            break;
        }
        // Footers that belong to a section were consumed with it, so one met here has no header
        // left to close.
        case ReportBand::Kind::GroupFooter:
            throw Exception(
                QStringLiteral("El pie de grupo \"%1\" no tiene encabezado").arg(b.name));
        case ReportBand::Kind::ReportSummary:
            if (topLevel) {
                // The column footer closes the body; a summary that moves on to later pages
                // prints there without it.
                printColumnFooters();
                // startPage copies this into colFooterDone_, so pages begun from now on count
                // their column footer as already printed.
                bodyClosed_ = true;
            }
            if (b.startNewPage)
                newPage();
            printBand(b, PreparedArea::Body);
            break;
        }
    }
}

// Called at the summary, at the end of each page and at the end of the body, whichever comes first
// on a page. The flag makes the later calls do nothing.
void ReportRun::printColumnFooters()
{
    if (colFooterDone_)
        return;
    colFooterDone_ = true;
    for (const ReportBand* b : columnFooters_)
        printBand(*b, PreparedArea::Body);
}

void ReportRun::startPage()
{
    // Raised before the headers print, so PAGE# in them already shows the new page.
    ++pageNo_;
    page_.items.clear();
    pageOpen_ = true;
    colFooterDone_ = bodyClosed_;
    y_ = top_;
    for (const ReportBand* b : pageHeaders_) {
        if (pageNo_ == 1 && !b->printOnFirstPage)
            continue;
        printBand(*b, PreparedArea::PageHeader);
    }
    for (const ReportBand* b : columnHeaders_)
        printBand(*b, PreparedArea::Body);
    // A reprinted header that does not fit starts yet another page, which comes back here. The
    // flag stops that page from reprinting the open groups in turn.
    if (!reprinting_) {
        reprinting_ = true;
        const int savedLine = line_;
        // A copy, because a sub-report inside a reprinted header can open and close groups and so
        // change openGroups_ during the loop.
        const std::vector<const ReportBand*> open = openGroups_;
        for (const ReportBand* g : open) {
            if (g->reprintOnNewPage)
                printBand(*g, PreparedArea::Body);
        }
        line_ = savedLine;
        reprinting_ = false;
    }
    // printBand compares y_ with this to know whether a band is already first on its page and
    // would gain nothing by moving.
    bodyTopOfPage_ = y_; // the body starts under the furniture of this page
}

void ReportRun::endPage()
{
    if (!pageOpen_)
        return;
    printColumnFooters();
    // Footers are stacked from a fixed place above the bottom margin, by their designed heights,
    // so they stand at the same height on a half-empty last page.
    double fy = pageH_ - marginBottom_ - footerH_;
    for (const ReportBand* b : pageFooters_) {
        printBand(*b, PreparedArea::PageFooter, fy);
        fy += b->height * kPt;
    }
    // Reset after the footers have printed, so a total in a page footer covers the rows counted on
    // this page.
    for (const ReportBand* b : pageScoped_) {
        auto it = accs_.find(b);
        if (it != accs_.end()) {
            for (AccSlot* s : it.value())
                s->value = 0;
        }
    }
    // The sink may move the contents out of the page. The clear() below then puts the vector back
    // into a known state for the next page.
    if (sink_)
        sink_(out_, page_);
    else
        out_.addPage(page_);
    page_.items.clear();
    pageOpen_ = false;
}

PreparedReport ReportRun::run()
{
    started_ = Now();
    const ReportPageSetup& p = t_.page;
    pageW_ = p.pageWidth() * kPt;
    pageH_ = p.pageHeight() * kPt;
    left_ = p.marginLeft * kPt;
    top_ = p.marginTop * kPt;
    width_ = pageW_ - (p.marginLeft + p.marginRight) * kPt;
    marginBottom_ = p.marginBottom * kPt;
    out_.setPageSize(QSizeF(pageW_, pageH_));
    out_.setTitle(t_.name);
    out_.setAllowEdit(t_.allowEdit);

    // The two calls depend on each other: wiring looks through the slots that indexing has
    // registered.
    indexBands(t_.bands, true);
    wireAccumulators(t_.bands);
    // Heights are added up from the template before any event runs, so a footer hidden by a
    // handler still keeps its space.
    for (const ReportBand* b : pageFooters_)
        footerH_ += b->height * kPt;
    for (const ReportBand* b : columnFooters_)
        colFooterH_ += b->height * kPt;
    // At least 10 points must remain between the top margin and the footers. Headers are not
    // counted here, since their height is known only when they print.
    if (bodyBottom() - top_ < 10)
        throw Exception(
            QStringLiteral("Las bandas de página no dejan espacio para el cuerpo del reporte"));

    // Start handlers run with an empty name and before the first page, so variables they set
    // already appear in the first page header.
    current_.clear();
    for (const ReportEventHandler& h : r_.startHandlers_)
        h(*this);
    // A page is opened whatever the data, so a report without rows still has one page with its
    // furniture.
    startPage();
    runBands(t_.bands, true);
    printColumnFooters();
    endPage();
    return std::move(out_);
}

// ---------------------------------------------------------------------------------------------

bool Report::loadFromFile(const QString& path, ReportLoadError& error)
{
    // Read into a local template first, so a file that fails to load leaves the report's current
    // template in place.
    ReportTemplate t = loadReportTemplateFile(path, error);
    if (!error.ok())
        return false;
    template_ = std::move(t);
    return true;
}

void Report::setDataSource(const QString& name, ReportDataSource* source)
{
    // Names are kept in lower case and dataSource() looks them up the same way. Passing null
    // removes the name.
    if (source)
        sources_.insert(name.toLower(), source);
    else
        sources_.remove(name.toLower());
}

ReportDataSource* Report::dataSource(const QString& name) const
{
    return sources_.value(name.toLower());
}

void Report::onBeforePrint(const QString& name, ReportEventHandler h)
{
    // Handlers add up: a second one for the same name runs after the first and does not replace
    // it.
    handlers_[name.toUpper()].push_back(std::move(h));
}

void Report::clearEventHandlers()
{
    handlers_.clear();
    startHandlers_.clear();
}

PreparedReport Report::prepare()
{
    return run({});
}

PreparedReport Report::run(const std::function<void(const PreparedReport&, PreparedPage&)>& sink)
{
    // Every source is told that a run starts and, whatever happens, that it has ended.
    struct RunScope
    {
        // Holds only sources whose beginRun() returned. If one raises, those before it are still
        // ended, in reverse order, and the one that failed is not.
        std::vector<ReportDataSource*> started;
        ~RunScope()
        {
            for (auto it = started.rbegin(); it != started.rend(); ++it)
                (*it)->endRun();
        }
    } scope;
    for (ReportDataSource* source : std::as_const(sources_)) {
        // A source registered under two names is started and ended once.
        if (source &&
            std::find(scope.started.begin(), scope.started.end(), source) == scope.started.end()) {
            source->beginRun();
            scope.started.push_back(source);
        }
    }
    // Declared after scope and so destroyed before it: the run is gone by the time the sources are
    // told that it ended.
    ReportRun run(*this, sink);
    return run.run();
}

namespace {

// The pages a run hands to the thread that draws them: a few at a time, so that the run waits
// for the drawing rather than holding the report in memory.
class PageQueue
{
public:
    // Carries what was added to the font and picture tables since the page before, so the drawing
    // thread can build its own and need not read the run's tables while they grow.
    struct Job
    {
        PreparedPage page;
        std::vector<PreparedFont> fonts;  // added to the tables since the page before
        std::vector<QByteArray> pictures; // the same
    };

    // False once the drawing has stopped (a failure): the run goes no further.
    bool push(Job&& job)
    {
        std::unique_lock<std::mutex> lock(m_);
        // Waits while 16 pages are queued. The second condition is needed because after a failure
        // nobody takes pages any more, and the run would wait for ever.
        room_.wait(lock, [&] { return q_.size() < kQueued || stopped_; });
        if (stopped_)
            return false;
        q_.push_back(std::move(job));
        ready_.notify_one();
        return true;
    }
    // False when the run has ended and every page was taken.
    bool pop(Job& job)
    {
        std::unique_lock<std::mutex> lock(m_);
        // A closed queue still hands out what it holds; false comes when it is closed and empty,
        // so the last pages are not lost.
        ready_.wait(lock, [&] { return !q_.empty() || closed_; });
        if (q_.empty())
            return false;
        job = std::move(q_.front());
        q_.pop_front();
        room_.notify_one();
        return true;
    }
    // Called by the side that runs the report, after its last page or after a failure. Without it
    // the drawing thread would wait in pop() and join() would not return.
    void close()
    {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
        ready_.notify_all();
    }
    // Called by the drawing thread when it fails. It wakes the run if it is waiting for room, and
    // push() then returns false.
    void stop()
    {
        std::lock_guard<std::mutex> lock(m_);
        stopped_ = true;
        room_.notify_all();
    }

private:
    static constexpr std::size_t kQueued = 16;
    std::mutex m_;
    std::condition_variable room_, ready_;
    std::deque<Job> q_;
    bool closed_ = false, stopped_ = false;
};

// Thrown from the sink to leave the run early. exportTo catches it and raises the drawing's own
// exception in its place.
struct DrawingStopped
{
};

} // namespace

QStringList Report::exportTo(const QString& format, const QString& path,
                             const std::function<bool(int, int)>& progress, int* pages)
{
    // Other formats, and a PDF with progress, need the finished report: exportReport is given the
    // complete page set. Here the export starts only after the whole run has succeeded.
    if (format.compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0 || progress) {
        const PreparedReport prepared = prepare();
        if (pages)
            *pages = prepared.pageCount();
        return exportReport(prepared, format, path, progress);
    }
    // A PDF without progress is drawn while the run goes on: each page on a second thread as
    // soon as the run has finished it, so that laying out the next pages and drawing and
    // compressing the last ones take place at once, and no page is kept once drawn.
    const QSizeF size(template_.page.pageWidth() * kPt, template_.page.pageHeight() * kPt);
    const QString title = template_.name;
    PageQueue queue;
    std::exception_ptr drawFailure;
    // Written before queue.close() and read after pop() has returned false. Both go through the
    // queue's mutex, so the drawing thread sees the value without a lock of its own.
    bool abandoned = false; // the run failed: nothing is to be written
    QStringList written;
    std::thread drawer([&] {
        try {
            PdfPages pdf(path, size, title);
            PreparedReport tables;
            PageQueue::Job job;
            while (queue.pop(job)) {
                // Entries are added in the order the run created them, so the indexes stored in
                // the page's items mean the same font or picture in this table. They must go in
                // before the page is drawn.
                for (const PreparedFont& f : job.fonts)
                    tables.fontIndex(f);
                for (const QByteArray& picture : job.pictures)
                    tables.pictureIndex(picture);
                // A disk that filled up fails every later write too: no need to draw the rest.
                if (pdf.ok())
                    pdf.add(tables, job.page);
            }
            // cancel() takes the place of finish() when the run failed, and written then stays
            // empty.
            if (abandoned)
                pdf.cancel();
            else
                written = pdf.finish();
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept here
            // and raised again by exportTo after the join.
            drawFailure = std::current_exception();
            queue.stop();
        }
    });
    // How much of each table has been sent. Both tables only grow during a run, so a count is
    // enough to find the new entries.
    std::size_t fontsSent = 0, picturesSent = 0;
    int count = 0;
    try {
        run([&](const PreparedReport& tables, PreparedPage& page) {
            PageQueue::Job job;
            job.page = std::move(page);
            for (; fontsSent < tables.fonts().size(); ++fontsSent)
                job.fonts.push_back(tables.fonts()[fontsSent]);
            for (; int(picturesSent) < tables.pictureCount(); ++picturesSent)
                job.pictures.push_back(tables.pictureBytes(int(picturesSent)));
            ++count;
            if (!queue.push(std::move(job)))
                throw DrawingStopped{};
        });
    } catch (...) {
        // The order is fixed: the flag first, then close(), which lets the drawing thread reach
        // the test of the flag, then join(), because the thread uses local variables of this
        // function.
        abandoned = true;
        queue.close();
        drawer.join();
        if (drawFailure) // the run stopped because the drawing failed: that is the fault
            std::rethrow_exception(drawFailure);
        // No failure in the drawing, so the exception came from the run itself and goes on to the
        // caller.
        throw;
    }
    queue.close();
    drawer.join();
    // Reached when the last page had been queued before the drawing failed, so no push() was left
    // to report it.
    if (drawFailure)
        std::rethrow_exception(drawFailure);
    if (pages)
        *pages = count;
    return written;
}

// The general text form of a value, used for expressions without a pattern and for chart
// categories. Empty and null both give an empty string, so a missing value prints as blank.
QString reportValueText(const Variant& v)
{
    switch (v.type()) {
    case VarType::Empty:
    case VarType::Null:
        return {};
    case VarType::Date:
        return DateToStr(v.toDate());
    case VarType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
        return FloatToStr(v.toDouble());
    default:
        // Integer types share one path through 64 bits. What is left, such as strings, gives its
        // own text.
        if (v.isIntegral())
            return IntToStr(v.toInt64());
        return v.toString();
    }
}
