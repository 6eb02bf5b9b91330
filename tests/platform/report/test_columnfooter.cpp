// Where the column footer prints: on every page it closes the body, directly under the page's
// last row and above the page footer, with the page's own counts; on the last page it comes
// before the report summary; a report without a data band prints it between the column header
// and the summary; a summary printed on a page of its own comes without one.
#include "reporttestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QByteArray Plantilla(bool conDatos, bool resumenAparte = false)
{
    QByteArray datos = R"(
    {"kind": "masterData", "name": "MasterData1", "dataset": "Filas", "height": 20, "objects": [
      {"kind": "text", "rect": [0, 0, 80, 5], "text": "FILA [Filas.\"N\"]"}]},)";
    return QByteArray(R"({
  "name": "pie",
  "page": {"paper": [215.9, 100], "orientation": "portrait", "margins": [10, 10, 10, 10]},
  "bands": [
    {"kind": "pageHeader", "name": "PH", "height": 10, "objects": [
      {"kind": "text", "rect": [0, 0, 80, 5], "text": "ENCABEZADO [PAGE#]"}]},
    {"kind": "columnHeader", "name": "CH", "height": 5, "objects": [
      {"kind": "text", "rect": [0, 0, 80, 5], "text": "CABECERA"}]},)") +
           (conDatos ? datos : QByteArray()) + R"(
    {"kind": "columnFooter", "name": "CF", "height": 8, "objects": [
      {"kind": "text", "rect": [0, 0, 120, 5], "text": "PIE DE COLUMNA [COUNT(MasterData1)]"}]},
    {"kind": "reportSummary", "name": "RS", "height": 10, "startNewPage": )" +
           QByteArray(resumenAparte ? "true" : "false") + R"(, "objects": [
      {"kind": "text", "rect": [0, 0, 80, 5], "text": "RESUMEN"}]},
    {"kind": "pageFooter", "name": "PF", "height": 6, "objects": [
      {"kind": "text", "rect": [0, 0, 80, 5], "text": "PIE DE PAGINA"}]}
  ]
})";
}

// The texts of each page from top to bottom.
std::vector<std::vector<QString>> Paginas(const PreparedReport& r)
{
    std::vector<std::vector<TextAt>> p(std::size_t(r.pageCount()));
    for (const TextAt& t : texts(r))
        p[std::size_t(t.page)].push_back(t);
    std::vector<std::vector<QString>> out;
    for (auto& pagina : p) {
        std::stable_sort(pagina.begin(), pagina.end(),
                         [](const TextAt& a, const TextAt& b) { return a.y < b.y; });
        std::vector<QString> l;
        for (const TextAt& t : pagina)
            l.push_back(t.text);
        out.push_back(l);
    }
    return out;
}

// The pages of the template printed over the rows N = 1 to filas (none: no data source).
std::vector<std::vector<QString>> Imprimir(const QByteArray& plantilla, int filas)
{
    ReportLoadError e;
    Report r(loadReportTemplate(plantilla, e));
    EXPECT_TRUE(e.ok()) << e.toString().toStdString();
    if (!e.ok())
        return {};
    MemoryReportSource fuente(QStringList{"N"});
    for (int i = 1; i <= filas; ++i)
        fuente.appendRow({Variant(std::int32_t(i))});
    if (filas > 0)
        r.setDataSource(QStringLiteral("Filas"), &fuente);
    return Paginas(r.prepare());
}

TEST(PieDeColumna, CierraElCuerpoDeCadaPaginaAntesDelResumen)
{
    ensureApp();
    const auto p = Imprimir(Plantilla(true), 5);
    using L = std::vector<QString>;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], (L{"ENCABEZADO 1", "CABECERA", "FILA 1", "FILA 2", "PIE DE COLUMNA 2",
                       "PIE DE PAGINA"}));
    EXPECT_EQ(p[1], (L{"ENCABEZADO 2", "CABECERA", "FILA 3", "FILA 4", "PIE DE COLUMNA 2",
                       "PIE DE PAGINA"}));
    EXPECT_EQ(p[2], (L{"ENCABEZADO 3", "CABECERA", "FILA 5", "PIE DE COLUMNA 1", "RESUMEN",
                       "PIE DE PAGINA"}));
}

TEST(PieDeColumna, UnResumenEnPaginaPropiaNoLoRepite)
{
    ensureApp();
    const auto p = Imprimir(Plantilla(true, true), 5);
    using L = std::vector<QString>;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[2], (L{"ENCABEZADO 3", "CABECERA", "FILA 5", "PIE DE COLUMNA 1", "PIE DE PAGINA"}));
    EXPECT_EQ(p[3], (L{"ENCABEZADO 4", "CABECERA", "RESUMEN", "PIE DE PAGINA"}));
}

TEST(PieDeColumna, SinBandaDeDatosVaEntreCabeceraYResumen)
{
    ensureApp();
    const auto p = Imprimir(Plantilla(false), 0);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], (std::vector<QString>{"ENCABEZADO 1", "CABECERA", "PIE DE COLUMNA 0", "RESUMEN",
                                          "PIE DE PAGINA"}));
}

} // namespace
