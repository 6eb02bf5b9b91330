// Loading templates: what is read, and faults reported as values with their place.
#include "platform/report/reporttemplate.h"

#include <gtest/gtest.h>

namespace {

// One template sets a value for each thing checked below, so a key that is read wrongly shows up
// as its own failed expectation. The template names no paper, which leaves the page size to the
// loader's default.
TEST(ReportTemplateLoad, ReadsPageBandsAndObjects)
{
    ReportLoadError err;
    const ReportTemplate t = loadReportTemplate(R"({"name": "frxRpt",
      "page": {"orientation": "landscape", "margins": [5, 6, 7, 8]},
      "variables": [{"name": "gSmCodEmpr", "category": " Reporte"}],
      "allowEdit": true,
      "bands": [{"kind": "groupHeader", "name": "GH", "field": "COD_DPTO", "height": 7,
                 "objects": [{"kind": "text", "rect": [1, 2, 3, 4], "text": "x",
                   "font": {"sizePx": 12, "bold": true}, "hAlign": "center",
                   "background": "#e9e9e9", "frame": ["left", "bottom"],
                   "numberFormat": "#,###."}]}]})",
                                                err);
    // Stops the test here with the loader's own message, since the checks that follow would only
    // repeat one failure many times.
    ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    EXPECT_EQ(t.name, "frxRpt");
    EXPECT_TRUE(t.page.landscape);
    // Landscape makes the long side the width: 11 inches × 25.4 = 279.4 mm, the long side of a
    // Letter sheet.
    EXPECT_DOUBLE_EQ(t.page.pageWidth(), 279.4);
    // The bottom margin is the fourth number of the list.
    EXPECT_DOUBLE_EQ(t.page.marginBottom, 8);
    EXPECT_TRUE(t.allowEdit);
    ASSERT_NE(t.variable("gSmCodEmpr"), nullptr);
    // The leading blank is part of the value: the loader must not trim it.
    EXPECT_EQ(t.variable("gSmCodEmpr")->category, " Reporte");
    // Must stop on failure, because the next line indexes the first band.
    ASSERT_EQ(t.bands.size(), 1u);
    const ReportObject& o = t.bands[0].objects.at(0);
    EXPECT_EQ(o.rect, QRectF(1, 2, 3, 4));
    // 12 × 72 / 96 = 9 points.
    EXPECT_DOUBLE_EQ(o.font.size, 9); // 12 pixels at 96 dpi
    EXPECT_EQ(o.hAlign, ReportHAlign::Center);
    // Hex e9 is 233, and rgba() adds full alpha, so a colour written without alpha must load as
    // opaque.
    EXPECT_EQ(o.background, QColor(233, 233, 233).rgba());
    EXPECT_EQ(o.frame, FrameLeft | FrameBottom);
    EXPECT_EQ(o.numberFormat, "#,###.");
}

TEST(ReportTemplateLoad, FaultsComeBackAsValues)
{
    struct Case
    {
        const char* json;
        int line, column;
        const char* message; // contained in the message
    };
    const Case cases[] = {
        {"{\n  \"bands\": [\n    {\"kind\": \"masterData\",,}\n  ]\n}", 3, 28, "no válida"},
        {"", 1, 1, "no válida"},
        {"[1, 2]", 1, 1, "se esperaba un objeto"},
        {R"({"bands": [{"kind": "banda"}]})", 0, 0, "bands[0].kind: tipo de banda desconocido"},
        {R"({"bands": [{"height": 3}]})", 0, 0, "bands[0].kind: falta el valor"},
        {R"({"bands": [{"kind": "masterData"}]})", 0, 0, "necesita un conjunto de datos"},
        {R"({"bands": [{"kind": "groupHeader", "dataset": "A"}]})", 0, 0, "campo de condición"},
        {R"({"bands": [{"kind": "pageHeader", "objects": [{"kind": "text"}]}]})", 0, 0,
         "objects[0].rect: falta la posición"},
        {R"({"bands": [{"kind": "pageHeader", "objects": [{"kind": "círculo", "rect": [0,0,1,1]}]}]})",
         0, 0, "tipo de objeto desconocido \"círculo\""},
        {R"({"bands": [{"kind": "pageHeader", "height": "alto"}]})", 0, 0, "se esperaba un número"},
        {R"({"page": {"margins": [200, 0, 200, 0]}})", 0, 0, "márgenes no son válidos"},
        {R"({"page": {"paper": [1]}})", 0, 0, "se esperaban 2 números"},
        {R"({"bands": [{"kind": "pageHeader", "objects": [{"rect": [0,0,1,1], "color": "nada"}]}]})",
         0, 0, "color no válido"},
        {R"({"bands": [{"kind": "pageHeader", "objects": [{"rect": [0,0,1,1], "frame": ["arriba"]}]}]})",
         0, 0, "lado no válido"},
        {R"({"bands": [{"kind": "pageHeader", "objects": [{"rect": [0,0,1,1], "font": {"size": 0}}]}]})",
         0, 0, "tamaño de letra no válido"},
        {R"({"bands": [{"kind": "pageHeader", "sheet": "Datos"}]})", 0, 0,
         "bands[0].sheet: solo una banda de datos tiene hoja"},
        {R"({"bands": [{"kind": "masterData", "dataset": "A", "sheet": "Ene/Feb"}]})", 0, 0,
         "bands[0].sheet: el nombre de hoja \"Ene/Feb\" no sirve en un libro de Excel"},
        {R"({"bands": [{"kind": "masterData", "dataset": "A",
                         "sheet": "Un nombre de hoja de más de treinta y un caracteres"}]})",
         0, 0, "no sirve en un libro de Excel"},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a fault left by one cannot make the next pass.
        ReportLoadError err;
        const ReportTemplate t = loadReportTemplate(QByteArray(c.json), err);
        EXPECT_FALSE(err.ok()) << c.json;
        // A refused template comes back without bands, never half read.
        EXPECT_TRUE(t.bands.empty()) << c.json;
        EXPECT_EQ(err.line, c.line) << c.json;
        if (c.line > 0) {
            EXPECT_EQ(err.column, c.column) << c.json;
        }
        EXPECT_TRUE(err.message.contains(QString::fromUtf8(c.message)))
            << c.json << " -> " << err.message.toStdString();
    }
}

TEST(ReportTemplateLoad, MissingFileIsReported)
{
    ReportLoadError err;
    // The ":/" prefix is Qt's resource system, so the result doesn't depend on the disk of the
    // machine.
    loadReportTemplateFile(":/no/existe.json", err);
    EXPECT_EQ(err.message, "No se puede abrir la plantilla de reporte \":/no/existe.json\"");
}

} // namespace
