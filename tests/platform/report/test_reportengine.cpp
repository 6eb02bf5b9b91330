// The engine over a synthetic grouped template: texts at their places, group sums that reset,
// page numbers, blank zero counts, growing text split over pages, events and variables, the
// marks of data rows that the exports read (band, groups, dates, whole values), and texts
// measured as the shaper shapes them.
#include "platform/core/exceptions.h"
#include "platform/report/textlayout.h"
#include "reporttestsupport.h"

#include <QFontMetricsF>
#include <QImage>
#include <QRawFont>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test a freshly loaded grouped template. The tests build their own Report from it, so
// events, variables and sources set in one test never reach another. A failed ASSERT in SetUp()
// keeps the test body from running on a half-loaded template.
class ReportEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApp();
        ReportLoadError err;
        tpl = loadReportTemplate(groupedTemplate(), err);
        ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    }
    ReportTemplate tpl;
};

// Compares the whole list of body texts, so a missing, extra or misplaced text fails as surely as
// a wrong sum. The sums can be followed by hand: MEDELLIN 1200 + 34 = 1234, ANTIOQUIA 1234 + 5 =
// 1239, and with Bogotá's 1 the grand total is 1240.
TEST_F(ReportEngine, GroupsPrintInOrderWithSumsResetPerGroupAndBlankZero)
{
    auto src = groupedSource();
    Report r(tpl);
    // The report gets a bare pointer and src keeps ownership, so src has to stay alive until
    // prepare() has read its rows.
    r.setDataSource("Cds", src.get());
    const PreparedReport out = r.prepare();
    ASSERT_EQ(out.pageCount(), 1);
    const std::vector<QString> expected = {"DEPARTAMENTO : ANTIOQUIA",
                                           "CIUDAD : MEDELLIN",
                                           "C01",
                                           "1.200",
                                           "marca",
                                           "C02",
                                           "34",
                                           "marca",
                                           "Total por Ciudad",
                                           "1.234", // MEDELLIN only
                                           "CIUDAD : ENVIGADO",
                                           "C03",
                                           "5",
                                           "marca",
                                           "Total por Ciudad",
                                           "5", // reset after MEDELLIN
                                           "Total por Departamento",
                                           "1.239",
                                           "DEPARTAMENTO : BOGOTA",
                                           "CIUDAD : BOGOTA D.C.",
                                           "C04",
                                           "marca", // a count of 0 prints blank
                                           "C05",
                                           "1",
                                           "marca",
                                           "Total por Ciudad",
                                           "1",
                                           "Total por Departamento",
                                           "1",
                                           "Total General",
                                           "1.240",
                                           "Registros: 5"};
    EXPECT_EQ(bodyTexts(out), expected);

    // Rows go down the page; the outline holds the group headers with their levels.
    const auto all = texts(out);
    // Each text is compared with the one before it, hence the start at 1. Equal heights pass
    // because several texts share a row, and the 0.01 allows for float rounding. Pairs that touch
    // a header or footer are left out, since those areas have places of their own.
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i].area == PreparedArea::Body && all[i - 1].area == PreparedArea::Body) {
            EXPECT_GE(all[i].y, all[i - 1].y - 0.01f) << all[i].text.toStdString();
        }
    }
    // Two departments and three cities make five entries. They stand in printing order: ANTIOQUIA,
    // its two cities, then BOGOTA at index 3.
    ASSERT_EQ(out.outline().size(), 5);
    EXPECT_EQ(out.outline()[0].text, "DEPARTAMENTO : ANTIOQUIA");
    EXPECT_EQ(out.outline()[0].level, 0);
    EXPECT_EQ(out.outline()[1].level, 1);
    EXPECT_EQ(out.outline()[3].text, "DEPARTAMENTO : BOGOTA");
}

TEST_F(ReportEngine, PageNumberOnEveryPageAndFurnitureInPlace)
{
    auto src = groupedSource(150);
    Report r(tpl);
    r.setDataSource("Cds", src.get());
    // Returning true means the handler has answered for that name; returning false leaves the
    // variable to the engine's other ways of finding it.
    r.setValueHandler([](const QString& name, Variant& v) {
        if (name == "gStTitulo") {
            v = Variant("LISTADO DE PRUEBA");
            return true;
        }
        if (name == "gStCodUsua") {
            v = Variant("ADMIN");
            return true;
        }
        return false;
    });
    const PreparedReport out = r.prepare();
    ASSERT_GE(out.pageCount(), 3);
    const double bottom = out.pageSize().height() - 10 * 72 / 25.4;
    for (int p = 0; p < out.pageCount(); ++p) {
        int pageNo = 0, title = 0, footer = 0;
        float maxBodyY = 0;
        // texts() covers the whole report, so each pass picks out the texts of one page. The
        // counters are compared with exactly 1, which catches a header printed twice as well as
        // one left out.
        for (const TextAt& t : texts(out)) {
            if (t.page != p)
                continue;
            if (t.text == QStringLiteral("Página: %1").arg(p + 1))
                ++pageNo;
            if (t.text == "LISTADO DE PRUEBA")
                ++title;
            if (t.text == "Usuario: ADMIN") {
                ++footer;
                EXPECT_GT(t.y, bottom - 20);
                EXPECT_EQ(t.area, PreparedArea::PageFooter);
            }
            if (t.area == PreparedArea::Body)
                maxBodyY = std::max(maxBodyY, t.y);
        }
        EXPECT_EQ(pageNo, 1) << "page " << p + 1;
        EXPECT_EQ(title, 1) << "page " << p + 1;
        EXPECT_EQ(footer, 1) << "page " << p + 1;
        EXPECT_LT(maxBodyY, bottom - 6 * 72 / 25.4); // the body stays above the page footer
    }
    // The count and the grand total survive page breaks.
    const auto body = bodyTexts(out);
    // The 150 extra rows join the 5 fixed ones, giving 155. Each adds 1 to the sum, so 1240
    // becomes 1390, printed with a dot for thousands.
    EXPECT_EQ(body.back(), "Registros: 155");
    EXPECT_EQ(body[body.size() - 2], "1.390");
}

// Drives the report through its two kinds of event. The start event sets a variable that the title
// then prints, and the band event changes objects row by row before they are laid out.
TEST_F(ReportEngine, EventsHideObjectsSetVariablesAndChangeText)
{
    auto src = groupedSource();
    Report r(tpl);
    r.setDataSource("Cds", src.get());
    int starts = 0;
    // The counter shows that the start event fires once for a run and not once for a page or a
    // row.
    r.onStart([&](ScriptContext& c) {
        ++starts;
        c.setVariable("gStTitulo", Variant("desde el evento"));
    });
    r.onBeforePrint("MasterData1", [](ScriptContext& c) {
        // hidden for the rows of Bogotá, shown again for the others
        c.setVisible("MemMarca", c.value("Cds", "COD_DPTO").toInteger() != 11);
        // Both branches set the text, so no row depends on what the row before left in the object.
        // The new text is still evaluated as a template: C02 is the second row, so "cambiado
        // [LINE#]" prints as "cambiado 2".
        if (c.value("Cds", "COD_CCOS").toString() == "C02")
            c.setText("MemCcos", "cambiado [LINE#]");
        else
            c.setText("MemCcos", "[Cds.\"COD_CCOS\"]");
    });
    const PreparedReport out = r.prepare();
    EXPECT_EQ(starts, 1);
    const auto body = bodyTexts(out);
    // Of the five rows, C04 and C05 belong to Bogotá and lose their mark, which leaves three.
    EXPECT_EQ(std::count(body.begin(), body.end(), QString("marca")), 3);
    EXPECT_NE(std::find(body.begin(), body.end(), QString("cambiado 2")), body.end());
    const auto all = texts(out);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [](const TextAt& t) { return t.text == "desde el evento"; }));
}

TEST_F(ReportEngine, GrowingTextSplitsAcrossPageBreakInOrder)
{
    // The band is only 5 mm high but may stretch and split, and its text may grow and split too.
    // The second row can then run over the page break instead of being cut or moved whole.
    const QByteArray json = R"({
      "page": {"margins": [10, 10, 10, 10]},
      "bands": [
        {"kind": "pageHeader", "height": 8, "objects": [
          {"kind": "text", "rect": [0, 0, 50, 5], "text": "Página: [PAGE#]"}]},
        {"kind": "masterData", "name": "MasterData1", "dataset": "Err", "height": 5,
         "stretch": true, "allowSplit": true, "oddRowColor": "#E9E9E9", "objects": [
          {"kind": "text", "rect": [0, 0, 195.9, 5], "text": "[Err.\"TXT_ERRO\"]",
           "grow": true, "split": true, "markup": true}]}
      ]})";
    ReportLoadError err;
    Report r(loadReportTemplate(json, err));
    ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    MemoryReportSource src({"TXT_ERRO"});
    src.appendRow({Variant("<b>E001</b> primera")});
    QString lines;
    // The number is padded to three digits, from "linea 001" to "linea 120", so every line is
    // distinct and a lost, repeated or swapped one shows up in the comparison below.
    for (int i = 1; i <= 120; ++i)
        lines += QStringLiteral("linea %1\n").arg(i, 3, 10, QLatin1Char('0'));
    src.appendRow({Variant(lines)});
    src.appendRow({Variant("<b>E003</b> tercera")});
    r.setDataSource("Err", &src);
    const PreparedReport out = r.prepare();
    ASSERT_EQ(out.pageCount(), 2);

    std::vector<QString> seen;
    int onFirst = 0;
    for (const TextAt& t : texts(out)) {
        if (t.text.startsWith("linea")) {
            seen.push_back(t.text);
            // The comparison yields 0 or 1, so onFirst counts the lines that landed on page 0.
            onFirst += t.page == 0;
        }
    }
    ASSERT_EQ(seen.size(), 120u);
    for (int i = 0; i < 120; ++i)
        EXPECT_EQ(seen[std::size_t(i)],
                  QStringLiteral("linea %1").arg(i + 1, 3, 10, QLatin1Char('0')));
    // More than 20 lines on the first page rules out a row that was pushed on almost whole; fewer
    // than 120 proves that it really was split.
    EXPECT_GT(onFirst, 20);
    EXPECT_LT(onFirst, 120);

    // Markup: the code prints bold without its tags; rows 1 and 3 are shaded.
    const auto all = texts(out);
    // Markup breaks "<b>E001</b> primera" into two texts, one for each style. The second keeps its
    // leading space, which is why the search below is for " primera".
    auto e001 =
        std::find_if(all.begin(), all.end(), [](const TextAt& t) { return t.text == "E001"; });
    ASSERT_NE(e001, all.end());
    EXPECT_TRUE(e001->bold);
    auto rest =
        std::find_if(all.begin(), all.end(), [](const TextAt& t) { return t.text == " primera"; });
    ASSERT_NE(rest, all.end());
    EXPECT_FALSE(rest->bold);
    int shaded = 0;
    for (int p = 0; p < out.pageCount(); ++p) {
        // #E9E9E9 is 233 in each channel. rgba() carries full opacity as well, so only an opaque
        // rectangle of that colour counts as shading.
        for (const PreparedItem& it : out.page(p).items)
            shaded += it.kind == PreparedKind::Rect && it.fill == QColor(233, 233, 233).rgba();
    }
    EXPECT_EQ(shaded, 2); // row 1 and row 3, row 2 unshaded even though it spans two pages
}

// Values that do not fit their boxes: a name in a one-line box and in a two-line box is cut
// inside it with "…" (the second line takes what follows as far as it fits), a number too wide
// for its box prints whole in a smaller font on the same baseline, and control characters
// print as blanks (a line feed of a value breaks the lines of a box that wraps).
TEST_F(ReportEngine, ValuesStayInsideTheirBoxes)
{
    const QByteArray json = R"({
      "page": {"margins": [10, 10, 10, 10]},
      "bands": [
        {"kind": "masterData", "name": "Filas", "dataset": "Cds", "height": 13, "objects": [
          {"kind": "text", "rect": [0, 0, 40, 5], "text": "[Cds.\"NOM\"]", "wordWrap": false},
          {"kind": "text", "rect": [41, 0, 20, 5], "text": "[Cds.\"NUM\"]", "hAlign": "right",
           "numberFormat": "0"},
          {"kind": "text", "rect": [62, 0, 20, 5], "text": "Texto\tfijo"},
          {"kind": "text", "rect": [0, 5, 40, 7.5], "text": "[Cds.\"NOM\"]"}]}]})";
    ReportLoadError err;
    Report r(loadReportTemplate(json, err));
    ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    MemoryReportSource src({"NOM", "NUM"});
    const QString largo = QStringLiteral("CENTRO DE COSTOS DE LA GERENCIA ADMINISTRATIVA Y "
                                         "FINANCIERA DE LA REGIONAL NORTE");
    const QChar puntos(0x2026);
    const struct
    {
        QString nombre;
        double numero;
        // What each box prints; a text ending in "…" stands for the name's beginning cut there.
        QStringList enUnaLinea, cifra, enDosLineas;
    } casos[] = {
        {"ANA", 12, {"ANA"}, {"12"}, {"ANA"}},
        {largo,
         123456789012345.0,
         {largo + puntos},
         {"123456789012345"},
         {"CENTRO DE COSTOS DE LA",
          "GERENCIA ADMINISTRATIVA Y FINANCIERA DE LA REGIONAL NORTE" + QString(puntos)}},
        {"ANA\tMAR\x01IA\r\nLUZ", 7, {"ANA MAR IA LUZ"}, {"7"}, {"ANA MAR IA", "LUZ"}},
    };
    for (const auto& c : casos)
        src.appendRow({Variant(c.nombre), Variant(c.numero)});
    r.setDataSource("Cds", &src);
    const PreparedReport out = r.prepare();
    ASSERT_EQ(out.pageCount(), 1);
    const PreparedPage page = out.page(0);
    // A printed line against the expected one: the same, or a cut beginning of it that ends in
    // "…" and fills most of its box.
    auto igual = [&](const QString& impreso, const QString& esperado, float caja) {
        if (!esperado.endsWith(puntos))
            return impreso == esperado;
        const float ancho =
            float(TextMeasurer::width(out.fonts().front(), impreso)); // the base font
        return impreso.endsWith(puntos) && esperado.startsWith(impreso.chopped(1)) &&
               impreso.size() > 3 && ancho > 0.75f * caja;
    };
    for (std::uint32_t fila = 1; fila <= std::size(casos); ++fila) {
        const auto& c = casos[fila - 1];
        SCOPED_TRACE(c.nombre.toStdString());
        // The objects of the row in template order: the lines each printed, its box's width and
        // its first baseline.
        std::vector<std::uint32_t> grupos;
        std::vector<QStringList> impresos;
        std::vector<float> cajas, bases;
        for (const PreparedItem& it : page.items) {
            if (it.kind != PreparedKind::Text || it.dataRow != fila)
                continue;
            EXPECT_GE(it.x, it.boxX - 0.01) << it.text.toStdString();
            EXPECT_LE(it.x + it.w, it.boxX + it.boxW + 0.01) << it.text.toStdString();
            if (grupos.empty() || grupos.back() != it.group) {
                grupos.push_back(it.group);
                impresos.emplace_back();
                cajas.push_back(it.boxW);
                bases.push_back(it.y + float(TextMeasurer::ascent(out.fonts()[it.font])));
            }
            impresos.back() << it.text;
        }
        ASSERT_EQ(impresos.size(), 4u);
        const QStringList* esperados[] = {&c.enUnaLinea, &c.cifra, nullptr, &c.enDosLineas};
        for (std::size_t o : {0u, 1u, 3u}) {
            ASSERT_EQ(impresos[o].size(), esperados[o]->size())
                << impresos[o].join('|').toStdString();
            for (int l = 0; l < impresos[o].size(); ++l)
                EXPECT_TRUE(igual(impresos[o][l], (*esperados[o])[l], cajas[o]))
                    << impresos[o][l].toStdString();
        }
        EXPECT_EQ(impresos[2], QStringList{"Texto fijo"}); // the template's own tab as well
        EXPECT_NEAR(bases[1], bases[0], 0.05); // a smaller number on the name's baseline
    }
}

// Prepares the same report twice. The stored value prints at first; once a handler is set it wins,
// although the stored value is still there.
TEST_F(ReportEngine, VariablesLookUpOrder)
{
    auto src = groupedSource();
    Report r(tpl);
    r.setDataSource("Cds", src.get());
    r.setVariable("gStTitulo", Variant("guardado"));
    const auto stored = texts(r.prepare());
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(),
                            [](const TextAt& t) { return t.text == "guardado"; }));
    r.setValueHandler([](const QString& n, Variant& v) {
        if (n != "gStTitulo")
            return false;
        v = Variant("del manejador");
        return true;
    });
    const auto all = texts(r.prepare());
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [](const TextAt& t) { return t.text == "del manejador"; }));
    // Unanswered variables print empty.
    EXPECT_TRUE(
        std::any_of(all.begin(), all.end(), [](const TextAt& t) { return t.text == "Usuario:"; }));
}

// Each case puts one faulty text into a copy of the template and expects prepare() to throw with
// the exact message. The wording, including the name of the object or data set, is thus part of
// what is tested.
TEST_F(ReportEngine, FaultsOfTheRunRaiseSpanishMessages)
{
    // One fault: why labels it in failure output, text replaces the object's template text, and
    // withSource says whether the data set is registered before the run.
    struct Case
    {
        const char* why;
        QString text;
        bool withSource;
        const char* message;
    };
    const Case cases[] = {
        {"no source", "[Cds.\"COD_CCOS\"]", false, "No se encontró el conjunto de datos \"Cds\""},
        {"unknown field", "[Cds.\"NO_EXISTE\"]", true,
         "El campo \"NO_EXISTE\" no existe en \"Cds\""},
        {"bad expression", "[1 + ]", true, "Expresión no válida en \"MemCcos\": [1 +]"},
        {"open bracket", "[PAGE#", true, "Falta \"]\" en el texto de \"MemCcos\""},
    };
    for (const Case& c : cases) {
        // Working on a copy keeps tpl intact, so a fault planted by one case cannot leak into the
        // next.
        ReportTemplate t = tpl;
        for (ReportBand& b : t.bands) {
            for (ReportObject& o : b.objects) {
                if (o.name == "MemCcos")
                    o.text = c.text;
            }
        }
        auto src = groupedSource();
        Report r(t);
        if (c.withSource)
            r.setDataSource("Cds", src.get());
        try {
            r.prepare();
            // This records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.why << ": nothing raised";
        } catch (const Exception& e) {
            // The whole message is compared. Note that "[1 + ]" is reported as "[1 +]": the
            // expression loses its trailing blank before it is quoted.
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message)) << c.why;
        }
    }
}

TEST_F(ReportEngine, EmptySourcePrintsHeadersAndSummary)
{
    // The temporary source only lends its field names. The template's fields therefore exist, and
    // the run meets a source without rows rather than one with unknown columns.
    MemoryReportSource empty(groupedSource()->fieldNames());
    Report r(tpl);
    r.setDataSource("Cds", &empty);
    const PreparedReport out = r.prepare();
    ASSERT_EQ(out.pageCount(), 1);
    // The grand total of nothing is 0 and so blank under "#,###.".
    EXPECT_EQ(bodyTexts(out), (std::vector<QString>{"Total General", "Registros: 0"}));
}

// The outer report reads A and its summary holds a sub-report over B. The summary must open a
// second page, and the sub-report must print its own rows and totals there, although its rectangle
// is given a height of 0.
TEST_F(ReportEngine, SummaryOnNewPageAndSubReportOverAnotherSource)
{
    const QByteArray json = R"({
      "bands": [
        {"kind": "masterData", "name": "MasterData1", "dataset": "A", "height": 5, "objects": [
          {"kind": "text", "rect": [0, 0, 50, 5], "text": "[A.\"X\"]"}]},
        {"kind": "reportSummary", "startNewPage": true, "height": 10, "objects": [
          {"kind": "text", "rect": [0, 0, 80, 5], "text": "TOTAL POR EMPRESAS"},
          {"kind": "subreport", "name": "Sub", "rect": [0, 5, 100, 0], "bands": [
            {"kind": "masterData", "name": "MasterData2", "dataset": "B", "height": 5,
             "objects": [{"kind": "text", "rect": [0, 0, 50, 5], "text": "[B.\"Y\"]"}]},
            {"kind": "reportSummary", "height": 5, "objects": [
              {"kind": "text", "rect": [0, 0, 80, 5],
               "text": "Total General [SUM(B.\"Y\")] de [COUNT(MasterData2)]"}]}
          ]}]}
      ]})";
    ReportLoadError err;
    Report r(loadReportTemplate(json, err));
    ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    // Both sources are locals handed over by address, so they must outlive prepare().
    MemoryReportSource a({"X"}), b({"Y"});
    a.appendRow({Variant("a1")});
    b.appendRow({Variant(std::int32_t(2))});
    b.appendRow({Variant(std::int32_t(3))});
    r.setDataSource("A", &a);
    r.setDataSource("B", &b);
    const PreparedReport out = r.prepare();
    ASSERT_EQ(out.pageCount(), 2);
    std::vector<QString> second;
    for (const TextAt& t : texts(out)) {
        if (t.page == 1)
            second.push_back(t.text);
    }
    // The inner summary counts and sums its own band: 2 + 3 = 5 over 2 rows gives "Total General 5
    // de 2".
    EXPECT_EQ(second,
              (std::vector<QString>{"TOTAL POR EMPRESAS", "2", "3", "Total General 5 de 2"}));
}

// What the exports' data tables read from a data row's texts: a date with the pattern it
// printed with, the whole text of an object its box cut, the data band that printed the row
// (its sheet from the template) and the groups open around it; the prepared-report file keeps
// them all.
TEST_F(ReportEngine, DataRowsKeepTheirBandDatesAndWholeValues)
{
    const QByteArray json = R"({
      "bands": [
        {"kind": "groupHeader", "name": "GH", "field": "G", "height": 5, "objects": [
          {"kind": "text", "rect": [0, 0, 50, 5], "text": "[A.\"G\"]"}]},
        {"kind": "masterData", "name": "MasterData1", "dataset": "A", "height": 5, "objects": [
          {"kind": "text", "name": "Fecha", "rect": [0, 0, 30, 5], "text": "[A.\"F\"]"},
          {"kind": "text", "name": "Corta", "rect": [75, 0, 25, 5], "text": "[A.\"F\"]",
           "dateFormat": "dd-mmm-yy"},
          {"kind": "text", "name": "Nombre", "rect": [40, 0, 30, 4], "text": "[A.\"N\"]"}]},
        {"kind": "reportSummary", "height": 5, "objects": [
          {"kind": "subreport", "name": "Sub", "rect": [0, 0, 100, 0], "bands": [
            {"kind": "masterData", "name": "MasterData2", "dataset": "B", "height": 5,
             "sheet": "Resumen", "objects": [
               {"kind": "text", "rect": [0, 0, 50, 5], "text": "[B.\"Y\"]"}]}]}]}
      ]})";
    ReportLoadError err;
    Report r(loadReportTemplate(json, err));
    ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    const QString largo = QStringLiteral("UN NOMBRE MUY LARGO QUE NO CABE EN UNA SOLA LINEA DE SU "
                                         "CAJA Y QUEDA CORTADO");
    MemoryReportSource a({"G", "F", "N"}), b({"Y"});
    a.appendRow({Variant(std::int32_t(1)), Variant(EncodeDate(2024, 2, 29)), Variant(largo)});
    a.appendRow({Variant(std::int32_t(1)), Variant(), Variant("CORTO")});
    b.appendRow({Variant(std::int32_t(7))});
    r.setDataSource("A", &a);
    r.setDataSource("B", &b);
    const PreparedReport out = r.prepare();
    EXPECT_EQ(out.dataBands(),
              (std::vector<PreparedDataBand>{{"MasterData1", ""}, {"MasterData2", "Resumen"}}));

    // The marks of every text of a data row, as "band/depth text [date pattern] [=whole]".
    auto marks = [](const PreparedReport& rep) {
        QStringList l;
        for (int p = 0; p < rep.pageCount(); ++p) {
            for (const PreparedItem& it : rep.page(p).items) {
                if (it.kind != PreparedKind::Text || !it.dataRow)
                    continue;
                QString m =
                    QStringLiteral("%1/%2 %3").arg(it.dataBand).arg(it.groupDepth).arg(it.text);
                if (it.isDate)
                    m += QStringLiteral(" [%1 %2]")
                             .arg(it.number)
                             .arg(rep.numberFormat(it.numberFormat));
                if (!it.value.isEmpty())
                    m += QStringLiteral(" =") + it.value;
                l << m;
            }
        }
        return l;
    };
    const QStringList got = marks(out);
    const double dia = EncodeDate(2024, 2, 29).Value;
    ASSERT_GE(got.size(), 5);
    EXPECT_EQ(got[0], QStringLiteral("1/1 29/02/2024 [%1 dd/mm/yyyy]").arg(dia));
    EXPECT_EQ(got[1], QStringLiteral("1/1 29-feb-24 [%1 dd-mmm-yy]").arg(dia));
    // The name prints its first line only; the whole of it rides on that line's first run.
    EXPECT_TRUE(got[2].startsWith(QStringLiteral("1/1 UN NOMBRE")));
    EXPECT_TRUE(got[2].endsWith(QStringLiteral(" =") + largo)) << got[2].toStdString();
    EXPECT_FALSE(got[2].section(QStringLiteral(" ="), 0, 0).contains(QStringLiteral("CORTADO")));
    // A text that prints whole carries nothing more; an empty date prints nothing.
    EXPECT_EQ(got.mid(3), (QStringList{"1/1 CORTO", "2/0 7"}));

    // The file keeps them.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("r.zrp"));
    out.save(file);
    PreparedReport back;
    back.load(file);
    EXPECT_EQ(marks(back), got);
    EXPECT_EQ(back.dataBands(), out.dataBands());
}

// A page that begins inside a group shows its group headers again when they ask for it, also
// when the page begins with the group's footer; the outline keeps one entry per group.
TEST_F(ReportEngine, GroupHeadersRepeatOnAPageThatBeginsInsideTheirGroup)
{
    // The mark is added by text replacement, which does nothing if the template's spelling or
    // spacing differs. The header checks below would then fail, so keep these strings in step with
    // groupedTemplate().
    QByteArray json = groupedTemplate();
    json.replace("\"field\": \"COD_DPTO\",",
                 "\"field\": \"COD_DPTO\", \"reprintOnNewPage\": true,");
    json.replace("\"field\": \"COD_MPIO\",",
                 "\"field\": \"COD_MPIO\", \"reprintOnNewPage\": true,");
    ReportLoadError err;
    Report repeated(loadReportTemplate(json, err));
    ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    Report plain(loadReportTemplate(groupedTemplate(), err));
    ASSERT_TRUE(err.ok());
    int footerFirst = 0;
    // Adding one row at a time moves the page break step by step through the rows and the group
    // footers, so the loop meets breaks before a row, before a city footer and before a department
    // footer.
    for (int extra = 40; extra <= 100; ++extra) {
        auto src = groupedSource(extra);
        // The source is replaced on every pass and both reports only point to it, so both must be
        // given the new one before they are prepared.
        repeated.setDataSource("Cds", src.get());
        plain.setDataSource("Cds", src.get());
        const PreparedReport out = repeated.prepare();
        const PreparedReport without = plain.prepare();
        ASSERT_GE(out.pageCount(), 2);
        EXPECT_EQ(out.outline().size(), without.outline().size());
        std::vector<std::vector<QString>> pages(std::size_t(out.pageCount()));
        for (const TextAt& t : texts(out)) {
            if (t.area == PreparedArea::Body)
                pages[std::size_t(t.page)].push_back(t.text);
        }
        // Starts at the second page, because the first one opens its groups in the normal way.
        for (std::size_t p = 1; p < pages.size(); ++p) {
            const std::vector<QString>& body = pages[p];
            if (body.size() > 0 && body[0].startsWith("Total General"))
                continue; // the groups closed on the page before
            // The ASSERT protects the indexing that follows: body[1] may be read only when there
            // are two texts, and body[2] only after the second ASSERT below.
            ASSERT_GE(body.size(), 2u) << "extra " << extra << " page " << p + 1;
            EXPECT_EQ(body[0], "DEPARTAMENTO : BOGOTA") << "extra " << extra << " page " << p + 1;
            // With the city already closed, only the department is still open. Its header comes
            // back and its footer follows directly, with no city header between them.
            if (body[1] == "Total por Departamento") {
                ++footerFirst; // the city closed on the page before
                continue;
            }
            ASSERT_GE(body.size(), 3u) << "extra " << extra << " page " << p + 1;
            EXPECT_EQ(body[1], "CIUDAD : BOGOTA D.C.") << "extra " << extra << " page " << p + 1;
            if (body[2] == "Total por Ciudad")
                ++footerFirst;
        }
        // Without the mark the page begins with the next row.
        const PreparedPage second = without.page(1);
        // Only the first body text of the page matters, so the loop stops there.
        for (const PreparedItem& it : second.items) {
            if (it.kind == PreparedKind::Text && it.area == PreparedArea::Body) {
                EXPECT_FALSE(it.text.startsWith("DEPARTAMENTO")) << "extra " << extra;
                break;
            }
        }
    }
    // Without this check the test could pass while no row count ever put a footer at the top of a
    // page, leaving that case untested.
    EXPECT_GT(footerFirst, 0) << "no case put a group footer at the top of a page";
}

} // namespace

// Plain texts are measured from the font's own glyphs and drawn from them; what needs the
// shaper (a combining accent, another script, a character the font lacks) goes through it. Both
// ways give the width the shaper gives, in every style of the report's fonts.
TEST_F(ReportEngine, TextsMeasureAsTheShaperShapesThem)
{
    QImage device(1, 1, QImage::Format_ARGB32);
    device.setDotsPerMeterX(int(720 / 0.0254 + 0.5));
    device.setDotsPerMeterY(int(720 / 0.0254 + 0.5));
    const struct
    {
        QString text;
        bool plain; // drawn from the font's glyphs
    } cases[] = {
        {"Zúñiga Hernández Hernán", true},
        {"Motivo del Movimiento: 03 Despido con justa causa", true},
        {"office fifl — «1.234.567,89» € …", true},
        {"Ça, Œuvre, Łódź, ß", true},
        {QStringLiteral("Jose\u0301 Pen\u0303a"), false}, // accents written apart
        {QStringLiteral("Ωμέγα"), false},
        {QStringLiteral("名前"), false},
        {QStringLiteral("guion\u00ADblando"), false},
        {QString(), false},
    };
    for (const bool bold : {false, true}) {
        for (const float size : {6.0f, 8.0f, 10.0f}) {
            PreparedFont f;
            f.family = QStringLiteral("Arial");
            f.size = size;
            f.bold = bold;
            const QFontMetricsF shaper(reportQFont(f), &device);
            for (const auto& c : cases) {
                SCOPED_TRACE(c.text.toStdString() + (bold ? " bold " : " ") + std::to_string(size));
                EXPECT_NEAR(TextMeasurer::width(f, c.text),
                            shaper.horizontalAdvance(c.text) * 72.0 / 720.0, 1e-6);
                QGlyphRun run;
                ASSERT_EQ(TextMeasurer::glyphRun(f, c.text, size, run), c.plain);
                if (!c.plain)
                    continue;
                EXPECT_EQ(run.glyphIndexes().size(), c.text.size());
                EXPECT_EQ(run.rawFont().pixelSize(), size);
                EXPECT_FALSE(run.glyphIndexes().contains(0u));
            }
        }
    }
}
