// Reading report templates from their JSON form. A syntax fault gives the line and column of
// the offending character; a fault of meaning (an unknown band kind, a missing name, a value of
// the wrong type) gives the path of the value in the message (line and column are then 0).
#include "platform/report/reporttemplate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Turns JSON text into a ReportTemplate, checking types, ranges and names on the way.
// loadReportTemplate lets Qt parse the text, then hands the root object to a Reader, which
// descends through page, variables, bands and objects, carrying the path of the value it is at.
// The first fault of meaning throws a LoadFault; loadReportTemplate catches it and hands it on as
// a ReportLoadError. Bands and objects read each other in turn, since a sub-report holds bands of
// its own. An absent optional key falls back to a default, while a present one of the wrong type,
// null included, is a fault.
struct LoadFault
{
    // Complete when thrown: the path of the value, if there is one, is already in front of the
    // reason.
    QString message;
};

// Holds no state: the JSON value and its path go down as parameters and the result comes back as a
// value. Keys it does not ask for pass unnoticed, so a misspelt optional key just leaves the
// default in place.
class Reader
{
public:
    // The root has the empty path, so its keys stand bare in messages. Reading stops at the first
    // fault, so the order of the steps here decides which of several faults is reported.
    ReportTemplate read(const QJsonObject& root)
    {
        ReportTemplate t;
        t.name = str(root, "name", "");
        t.allowEdit = boolean(root, "allowEdit", false, "");
        // Without this key the defaults of ReportPageSetup stand. A null value still counts as
        // present and fails in obj().
        if (root.contains("page"))
            t.page = page(obj(root.value("page"), "page"), "page");
        const QJsonArray vars = arr(root, "variables", "");
        for (int i = 0; i < vars.size(); ++i) {
            const QString path = QStringLiteral("variables[%1]").arg(i);
            const QJsonObject v = obj(vars[i], path);
            ReportVariable var;
            // Duplicate names are accepted here; ReportTemplate::variable() then finds the first.
            var.name = required(v, "name", path);
            var.category = str(v, "category", path);
            var.value = str(v, "value", path);
            t.variables.push_back(var);
        }
        t.bands = bands(arr(root, "bands", ""), "bands");
        return t;
    }

private:
    // Never returns, which is why the readers below can use a value right after the check that
    // calls this, with no else branch.
    [[noreturn]] void fail(const QString& path, const QString& what)
    {
        throw LoadFault{path.isEmpty() ? what : path + QStringLiteral(": ") + what};
    }

    // The check has to come first: toObject() on another type gives an empty object, and the fault
    // would show up as missing keys or as silent defaults.
    QJsonObject obj(const QJsonValue& v, const QString& path)
    {
        if (!v.isObject())
            fail(path, QStringLiteral("se esperaba un objeto"));
        return v.toObject();
    }

    // An absent list reads as an empty one, so callers that need entries test for that themselves,
    // as chart() does for its series.
    QJsonArray arr(const QJsonObject& o, const char* key, const QString& path)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return {};
        if (!v.isArray())
            fail(join(path, key), QStringLiteral("se esperaba una lista"));
        return v.toArray();
    }

    // Builds the path of a key: "margins" under "page" gives "page.margins", and under the empty
    // root path just "margins".
    static QString join(const QString& path, const char* key)
    {
        return path.isEmpty() ? QString::fromLatin1(key) : path + '.' + QLatin1String(key);
    }

    // The default covers only an absent key. A key present as "" comes back empty, so an empty
    // "orientation" is refused by page() and does not become portrait.
    QString str(const QJsonObject& o, const char* key, const QString& path, QString def = {})
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return def;
        if (!v.isString())
            fail(join(path, key), QStringLiteral("se esperaba un texto"));
        return v.toString();
    }

    // Absent and empty are the same fault here. A text of blanks passes, as nothing is trimmed.
    QString required(const QJsonObject& o, const char* key, const QString& path)
    {
        const QString s = str(o, key, path);
        if (s.isEmpty())
            fail(join(path, key), QStringLiteral("falta el valor"));
        return s;
    }

    // Checks the type only; ranges are left to the callers, which know what the number measures.
    double number(const QJsonObject& o, const char* key, double def, const QString& path)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return def;
        if (!v.isDouble())
            fail(join(path, key), QStringLiteral("se esperaba un número"));
        return v.toDouble();
    }

    // Takes JSON's true and false alone: 0, 1 or "true" in quotes is a fault.
    bool boolean(const QJsonObject& o, const char* key, bool def, const QString& path)
    {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            return def;
        if (!v.isBool())
            fail(join(path, key), QStringLiteral("se esperaba true o false"));
        return v.toBool();
    }

    // Returns the colour with its alpha: "#1565c0" becomes 0xff1565c0, fully opaque. An absent or
    // empty text gives the default.
    QRgb colour(const QJsonObject& o, const char* key, QRgb def, const QString& path)
    {
        const QString s = str(o, key, path);
        if (s.isEmpty())
            return def;
        // Handled before QColor, which does not know this word. The 0 has alpha 0, the mark for no
        // colour, and lets a template switch off a colour whose default is not empty.
        if (s == QLatin1String("none"))
            return 0;
        const QColor c = QColor::fromString(s);
        if (!c.isValid())
            fail(join(path, key), QStringLiteral("color no válido \"%1\"").arg(s));
        return c.rgba();
    }

    // Returns either exactly count numbers or none, so callers test for empty once and then index
    // freely. An empty list in the template counts as not given.
    std::vector<double> numbers(const QJsonObject& o, const char* key, int count,
                                const QString& path)
    {
        const QJsonArray a = arr(o, key, path);
        if (a.isEmpty())
            return {};
        if (a.size() != count)
            fail(join(path, key), QStringLiteral("se esperaban %1 números").arg(count));
        std::vector<double> out;
        for (const QJsonValue& v : a) {
            if (!v.isDouble())
                fail(join(path, key), QStringLiteral("se esperaba un número"));
            out.push_back(v.toDouble());
        }
        return out;
    }

    // Starts from the defaults of ReportPageSetup and replaces the paper size and the margins as
    // whole sets, so a template cannot give just one margin.
    ReportPageSetup page(const QJsonObject& o, const QString& path)
    {
        ReportPageSetup p;
        const auto paper = numbers(o, "paper", 2, path);
        if (!paper.empty()) {
            p.paperWidth = paper[0];
            p.paperHeight = paper[1];
        }
        // The paper size stays as in portrait; landscape sets only the flag, and pageWidth() and
        // pageHeight() do the swap.
        const QString orient = str(o, "orientation", path, QStringLiteral("portrait"));
        if (orient == QLatin1String("landscape"))
            p.landscape = true;
        else if (orient != QLatin1String("portrait"))
            fail(join(path, "orientation"),
                 QStringLiteral("orientación no válida \"%1\"").arg(orient));
        const auto m = numbers(o, "margins", 4, path); // left, top, right, bottom
        if (!m.empty()) {
            p.marginLeft = m[0];
            p.marginTop = m[1];
            p.marginRight = m[2];
            p.marginBottom = m[3];
        }
        // Must follow the orientation, because the margins are held against the turned page. Left
        // and right margins of 150 and 100 mm add up to 250: too wide for the default 215.9 mm in
        // portrait, but within the 279.4 mm of landscape.
        if (p.paperWidth <= 0 || p.paperHeight <= 0 ||
            p.marginLeft + p.marginRight >= p.pageWidth() ||
            p.marginTop + p.marginBottom >= p.pageHeight())
            fail(path, QStringLiteral("el tamaño del papel o los márgenes no son válidos"));
        return p;
    }

    // Keys left out keep the values of a default ReportFont, not those of any enclosing object or
    // band.
    ReportFont font(const QJsonObject& o, const QString& path)
    {
        ReportFont f;
        f.name = str(o, "name", path, f.name);
        f.size = number(o, "size", f.size, path);
        // Wins over "size" when both are given, though "size" is still checked for its type. 16
        // pixels become 16 * 72 / 96 = 12 points.
        if (o.contains("sizePx")) // character height in pixels at 96 dots per inch
            f.size = number(o, "sizePx", 0, path) * 72.0 / 96.0;
        // Runs after the conversion, so the limits are in points for both keys, and a bad "sizePx"
        // is reported under "size" too. Exactly 500 is still allowed.
        if (f.size <= 0 || f.size > 500)
            fail(join(path, "size"), QStringLiteral("tamaño de letra no válido"));
        f.bold = boolean(o, "bold", false, path);
        f.italic = boolean(o, "italic", false, path);
        f.underline = boolean(o, "underline", false, path);
        return f;
    }

    // Gives a set of ReportFrameSide bits, from one of two words or from a list of sides.
    unsigned char frame(const QJsonObject& o, const QString& path)
    {
        const QJsonValue v = o.value(QLatin1String("frame"));
        if (v.isUndefined())
            return FrameNone;
        if (v.isString()) {
            if (v.toString() == QLatin1String("all"))
                return FrameAll;
            if (v.toString() == QLatin1String("none"))
                return FrameNone;
        }
        // Any other word also ends up here, since the string branch above falls through when
        // neither word matches.
        if (!v.isArray())
            fail(join(path, "frame"), QStringLiteral("se esperaba \"all\", \"none\" o una lista"));
        // Sides are combined as bits: "left" and "bottom" give 1 | 8 = 9, and all four give
        // FrameAll. A repeated side changes nothing and an empty list means no frame.
        unsigned char sides = FrameNone;
        for (const QJsonValue& s : v.toArray()) {
            // An entry that is not a text turns into an empty string here and so fails below as an
            // invalid side.
            const QString n = s.toString();
            if (n == QLatin1String("left"))
                sides |= FrameLeft;
            else if (n == QLatin1String("top"))
                sides |= FrameTop;
            else if (n == QLatin1String("right"))
                sides |= FrameRight;
            else if (n == QLatin1String("bottom"))
                sides |= FrameBottom;
            else
                fail(join(path, "frame"), QStringLiteral("lado no válido \"%1\"").arg(n));
        }
        return sides;
    }

    // Fills in the chart's part of an object whose common keys object() has already read.
    void chart(const QJsonObject& o, const QString& path, ReportObject& r)
    {
        r.chartSource = required(o, "source", path);
        r.chartCategory = required(o, "category", path);
        // Replaces whatever object() took from "text": a chart is titled by "title" alone, and
        // without that key its title is empty.
        r.text = str(o, "title", path);
        r.chartEmpty = str(o, "empty", path);
        const QJsonArray list = arr(o, "series", path);
        // Catches both an absent "series" and an empty list, as arr() does not tell them apart.
        if (list.isEmpty())
            fail(join(path, "series"), QStringLiteral("el gráfico no tiene series"));
        for (int i = 0; i < list.size(); ++i) {
            const QString p = QStringLiteral("%1.series[%2]").arg(path).arg(i);
            const QJsonObject so = obj(list[i], p);
            ReportObject::ChartSeries s;
            s.field = required(so, "field", p);
            // An absent title falls back to the field name, while an explicit "" leaves the series
            // untitled.
            s.title = str(so, "title", p, s.field);
            const QString type = str(so, "type", p, QStringLiteral("bar"));
            if (type == QLatin1String("line"))
                s.line = true;
            else if (type != QLatin1String("bar"))
                fail(join(p, "type"),
                     QStringLiteral("tipo de serie no válido \"%1\" (bar o line)").arg(type));
            const QString axis = str(so, "axis", p, QStringLiteral("primary"));
            if (axis == QLatin1String("secondary"))
                s.secondary = true;
            else if (axis != QLatin1String("primary"))
                fail(join(p, "axis"),
                     QStringLiteral("eje no válido \"%1\" (primary o secondary)").arg(axis));
            s.color = colour(so, "color", s.color, p);
            r.chartSeries.push_back(s);
        }
    }

    // Reads the keys of all kinds whatever the object's own kind, so a wrong type is a fault even
    // in a key its kind has no use for. Only sub-report bands and chart settings depend on the
    // kind.
    ReportObject object(const QJsonObject& o, const QString& path)
    {
        ReportObject r;
        const QString kind = str(o, "kind", path, QStringLiteral("text"));
        if (kind == QLatin1String("text"))
            r.kind = ReportObject::Kind::Text;
        else if (kind == QLatin1String("picture"))
            r.kind = ReportObject::Kind::Picture;
        else if (kind == QLatin1String("rect"))
            r.kind = ReportObject::Kind::Rect;
        else if (kind == QLatin1String("line"))
            r.kind = ReportObject::Kind::Line;
        else if (kind == QLatin1String("subreport"))
            r.kind = ReportObject::Kind::SubReport;
        else if (kind == QLatin1String("chart"))
            r.kind = ReportObject::Kind::Chart;
        else
            fail(join(path, "kind"), QStringLiteral("tipo de objeto desconocido \"%1\"").arg(kind));
        r.name = str(o, "name", path);
        const auto rc = numbers(o, "rect", 4, path);
        // A sub-report may leave out its position and then keeps an empty rectangle at the band's
        // corner. For other kinds an empty list is as much a fault as an absent one.
        if (rc.empty() && r.kind != ReportObject::Kind::SubReport)
            fail(join(path, "rect"), QStringLiteral("falta la posición"));
        // The four numbers are left, top, width and height, not two corners: [5, 2, 40, 6] spans 5
        // to 45 across and 2 to 8 down.
        if (!rc.empty())
            r.rect = QRectF(rc[0], rc[1], rc[2], rc[3]);
        // Zero is allowed, which a horizontal or vertical line needs.
        if (r.rect.width() < 0 || r.rect.height() < 0)
            fail(join(path, "rect"), QStringLiteral("el ancho y el alto no pueden ser negativos"));
        r.visible = boolean(o, "visible", true, path);
        r.text = str(o, "text", path);
        if (o.contains("font"))
            r.font = font(obj(o.value("font"), join(path, "font")), join(path, "font"));
        r.color = colour(o, "color", r.color, path);
        // Background and fill default to 0, no colour, whereas the text and line colours default
        // to opaque black.
        r.background = colour(o, "background", 0, path);
        const QString h = str(o, "hAlign", path, QStringLiteral("left"));
        if (h == QLatin1String("left"))
            r.hAlign = ReportHAlign::Left;
        else if (h == QLatin1String("center"))
            r.hAlign = ReportHAlign::Center;
        else if (h == QLatin1String("right"))
            r.hAlign = ReportHAlign::Right;
        else
            fail(join(path, "hAlign"), QStringLiteral("alineación no válida \"%1\"").arg(h));
        const QString v = str(o, "vAlign", path, QStringLiteral("top"));
        if (v == QLatin1String("top"))
            r.vAlign = ReportVAlign::Top;
        else if (v == QLatin1String("center"))
            r.vAlign = ReportVAlign::Center;
        else if (v == QLatin1String("bottom"))
            r.vAlign = ReportVAlign::Bottom;
        else
            fail(join(path, "vAlign"), QStringLiteral("alineación no válida \"%1\"").arg(v));
        r.wordWrap = boolean(o, "wordWrap", true, path);
        r.grow = boolean(o, "grow", false, path);
        r.split = boolean(o, "split", false, path);
        r.markup = boolean(o, "markup", false, path);
        r.numberFormat = str(o, "numberFormat", path);
        r.dateFormat = str(o, "dateFormat", path);
        r.frame = frame(o, path);
        r.lineWidth = number(o, "lineWidth", r.lineWidth, path);
        r.lineColor = colour(o, "lineColor", r.lineColor, path);
        r.fill = colour(o, "fill", 0, path);
        r.pictureField = str(o, "field", path);
        r.pictureResource = str(o, "resource", path);
        r.center = boolean(o, "center", true, path);
        // Recursion: these bands go through the same checks as the outer ones, and their paths
        // grow with the depth, as in "bands[0].objects[2].bands[1].kind". Copies of the object
        // share this one constant list.
        if (r.kind == ReportObject::Kind::SubReport) {
            r.subBands = std::make_shared<const std::vector<ReportBand>>(
                bands(arr(o, "bands", path), join(path, "bands")));
        }
        // Comes after the common keys because chart() overwrites the text read above.
        if (r.kind == ReportObject::Kind::Chart)
            chart(o, path, r);
        return r;
    }

    // Serves the top level and sub-reports alike. Bands keep the order of the list; neither their
    // order nor which kinds appear together is checked here.
    std::vector<ReportBand> bands(const QJsonArray& list, const QString& path)
    {
        // The spellings a template may use, matched with case. bandKindName() gives the same words
        // in the other direction, so a new kind has to be added in both places.
        static const std::pair<const char*, ReportBand::Kind> kinds[] = {
            {"reportTitle", ReportBand::Kind::ReportTitle},
            {"pageHeader", ReportBand::Kind::PageHeader},
            {"columnHeader", ReportBand::Kind::ColumnHeader},
            {"groupHeader", ReportBand::Kind::GroupHeader},
            {"masterData", ReportBand::Kind::MasterData},
            {"groupFooter", ReportBand::Kind::GroupFooter},
            {"columnFooter", ReportBand::Kind::ColumnFooter},
            {"reportSummary", ReportBand::Kind::ReportSummary},
            {"pageFooter", ReportBand::Kind::PageFooter},
        };
        std::vector<ReportBand> out;
        for (int i = 0; i < list.size(); ++i) {
            const QString p = QStringLiteral("%1[%2]").arg(path).arg(i);
            const QJsonObject o = obj(list[i], p);
            ReportBand b;
            const QString kind = required(o, "kind", p);
            // Needed because the band starts out with MasterData as its kind: without the flag an
            // unknown word would pass as a data band.
            bool known = false;
            for (const auto& [n, k] : kinds) {
                if (kind == QLatin1String(n)) {
                    b.kind = k;
                    known = true;
                }
            }
            if (!known)
                fail(join(p, "kind"), QStringLiteral("tipo de banda desconocido \"%1\"").arg(kind));
            b.name = str(o, "name", p);
            b.height = number(o, "height", b.height, p);
            if (b.height < 0)
                fail(join(p, "height"), QStringLiteral("la altura no puede ser negativa"));
            b.visible = boolean(o, "visible", true, p);
            b.stretch = boolean(o, "stretch", false, p);
            b.allowSplit = boolean(o, "allowSplit", false, p);
            b.startNewPage = boolean(o, "startNewPage", false, p);
            b.printOnFirstPage = boolean(o, "printOnFirstPage", true, p);
            b.reprintOnNewPage = boolean(o, "reprintOnNewPage", false, p);
            b.dataset = str(o, "dataset", p);
            b.field = str(o, "field", p);
            b.oddRowColor = colour(o, "oddRowColor", 0, p);
            b.sheet = str(o, "sheet", p);
            // Refused on other kinds, so that a sheet name in the wrong band does not go
            // unnoticed.
            if (!b.sheet.isEmpty() && b.kind != ReportBand::Kind::MasterData)
                fail(join(p, "sheet"), QStringLiteral("solo una banda de datos tiene hoja"));
            // Checked at loading, so that an unusable name shows up here and not when someone
            // exports. An empty name passes these tests and leaves the naming to the export.
            if (b.sheet.size() > 31 || b.sheet.startsWith(QLatin1Char('\'')) ||
                b.sheet.endsWith(QLatin1Char('\'')) ||
                b.sheet.contains(QRegularExpression(QStringLiteral("[\\[\\]:*?/\\\\]"))))
                fail(join(p, "sheet"),
                     QStringLiteral("el nombre de hoja \"%1\" no sirve en un libro de Excel: "
                                    "hasta 31 caracteres, sin [ ] : * ? / \\ ni apóstrofo al "
                                    "principio o al final")
                         .arg(b.sheet));
            // Only the presence of a name is checked; whether such a dataset exists is not known
            // while loading.
            if (b.kind == ReportBand::Kind::MasterData && b.dataset.isEmpty())
                fail(join(p, "dataset"),
                     QStringLiteral("la banda de datos necesita un conjunto de datos"));
            if (b.kind == ReportBand::Kind::GroupHeader && b.field.isEmpty())
                fail(join(p, "field"), QStringLiteral("el grupo necesita un campo de condición"));
            const QJsonArray objs = arr(o, "objects", p);
            // Objects keep their order in the list, and their index goes into the path, counted
            // from 0.
            for (int j = 0; j < objs.size(); ++j) {
                const QString op = QStringLiteral("%1.objects[%2]").arg(p).arg(j);
                b.objects.push_back(object(obj(objs[j], op), op));
            }
            // Moved, so that the objects just read are not copied; the band is built anew on each
            // turn of the loop.
            out.push_back(std::move(b));
        }
        return out;
    }
};

// What the JSON reader found wrong, in the words of the template's author.
QString jsonFault(QJsonParseError::ParseError error)
{
    // There is no default label, so a compiler that checks switches over enums can point out an
    // error code that has no text yet.
    switch (error) {
    case QJsonParseError::UnterminatedObject:
        return QStringLiteral("falta \"}\" al final de un objeto");
    case QJsonParseError::MissingNameSeparator:
        return QStringLiteral("falta \":\" después del nombre de una propiedad");
    case QJsonParseError::UnterminatedArray:
        return QStringLiteral("falta \"]\" al final de una lista");
    case QJsonParseError::MissingValueSeparator:
        return QStringLiteral("falta \",\" entre dos valores");
    case QJsonParseError::IllegalValue:
        return QStringLiteral("valor no válido");
    case QJsonParseError::TerminationByNumber:
        return QStringLiteral("el texto termina dentro de un número");
    case QJsonParseError::IllegalNumber:
        return QStringLiteral("número no válido");
    case QJsonParseError::IllegalEscapeSequence:
        return QStringLiteral("secuencia de escape no válida en un texto");
    case QJsonParseError::IllegalUTF8String:
        return QStringLiteral("texto que no es UTF-8 válido");
    case QJsonParseError::UnterminatedString:
        return QStringLiteral("falta la comilla de cierre de un texto");
    case QJsonParseError::MissingObject:
        return QStringLiteral("se esperaba un objeto");
    case QJsonParseError::DeepNesting:
        return QStringLiteral("demasiados niveles anidados");
    case QJsonParseError::DocumentTooLarge:
        return QStringLiteral("la plantilla es demasiado grande");
    case QJsonParseError::GarbageAtEnd:
        return QStringLiteral("hay texto después del final de la plantilla");
    case QJsonParseError::NoError:
        break;
    }
    // Reached by NoError and by codes without a case above; the number at least lets the fault be
    // looked up.
    return QStringLiteral("error de sintaxis (código %1)").arg(int(error));
}

// Turns a byte offset into a line and column counted from 1, the position of the character at the
// offset itself. An offset past the end gives the position just after the text.
void lineColumn(const QByteArray& text, int offset, int& line, int& column)
{
    line = 1;
    column = 1;
    // In UTF-8, bytes of the form 10xxxxxx continue a character and add no column. With a second
    // line of "ñ"x, quotes included, the x comes after five bytes but is reported at column 4,
    // because ñ takes two bytes.
    for (int i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((uchar(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
}

} // namespace

// Matches with case and returns the first of equal names, or null when there is none. The pointer
// leads into the template's own list, so it holds only while the template lives and that list is
// not changed.
const ReportVariable* ReportTemplate::variable(const QString& n) const
{
    for (const ReportVariable& v : variables) {
        if (v.name == n)
            return &v;
    }
    return nullptr;
}

// Empty when there is no fault, so the result can be tested or shown as it is.
QString ReportLoadError::toString() const
{
    if (ok())
        return {};
    // Lines count from 1, so 0 means the position is unknown, as for faults of meaning and for a
    // file that cannot be opened.
    if (line > 0)
        return QStringLiteral("Línea %1, columna %2: %3").arg(line).arg(column).arg(message);
    return message;
}

// Success shows in error.ok(), not in the returned template: a JSON object with no keys loads
// without fault and gives a template just as empty as a failed load does.
ReportTemplate loadReportTemplate(const QByteArray& json, ReportLoadError& error)
{
    // Clears what an earlier load left, so one error object can serve several loads.
    error = {};
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError) {
        // Qt gives a byte offset, so it is counted in the same bytes that were parsed.
        lineColumn(json, pe.offset, error.line, error.column);
        error.message = QStringLiteral("Plantilla de reporte no válida: ") + jsonFault(pe.error);
        return {};
    }
    // A list at the root is valid JSON and gets past the syntax check, but has no keys to read.
    if (!doc.isObject()) {
        error.line = 1;
        error.column = 1;
        error.message = QStringLiteral("Plantilla de reporte no válida: se esperaba un objeto");
        return {};
    }
    // No LoadFault gets past this point. A template half read when the fault is thrown is dropped,
    // and the caller gets an empty one.
    try {
        return Reader().read(doc.object());
    } catch (const LoadFault& f) {
        error.message = QStringLiteral("Plantilla de reporte no válida: ") + f.message;
        return {};
    }
}

// A file that cannot be opened is reported through error as well, so callers have a single way to
// check.
ReportTemplate loadReportTemplateFile(const QString& path, ReportLoadError& error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // Needed on this path because loadReportTemplate, which otherwise clears the error, is not
        // reached.
        error = {};
        error.message =
            QStringLiteral("No se puede abrir la plantilla de reporte \"%1\"").arg(path);
        return {};
    }
    return loadReportTemplate(f.readAll(), error);
}

// The words are those of the table in Reader::bands(), so a name from here can be put in a
// template and read back as the same kind.
QString bandKindName(ReportBand::Kind kind)
{
    switch (kind) {
    case ReportBand::Kind::ReportTitle:
        return QStringLiteral("reportTitle");
    case ReportBand::Kind::PageHeader:
        return QStringLiteral("pageHeader");
    case ReportBand::Kind::ColumnHeader:
        return QStringLiteral("columnHeader");
    case ReportBand::Kind::GroupHeader:
        return QStringLiteral("groupHeader");
    case ReportBand::Kind::MasterData:
        return QStringLiteral("masterData");
    case ReportBand::Kind::GroupFooter:
        return QStringLiteral("groupFooter");
    case ReportBand::Kind::ColumnFooter:
        return QStringLiteral("columnFooter");
    case ReportBand::Kind::ReportSummary:
        return QStringLiteral("reportSummary");
    case ReportBand::Kind::PageFooter:
        return QStringLiteral("pageFooter");
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast.
    return {};
}
