// What the grid shows of its dataset: the search without case or accents over every shown
// column, the sort by a column title (values by kind, a second click reverses), a new content in
// its own order, and a readable text on the focus colour.
#include "platform/data/clientdataset.h"
#include "platform/data/datasetmodel.h"
#include "platform/ui/filtrogrilla.h"
#include "platform/ui/zentardbgrid.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "test_filtrogrilla";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

struct Grilla
{
    Grilla()
    {
        ds.AddField("cod", TFieldType::ftInteger);
        ds.AddField("ape", TFieldType::ftString, 30);
        ds.AddField("ccos", TFieldType::ftString, 30);
        ds.AddField("ingreso", TFieldType::ftDate);
        ds.CreateDataSet();
        fila(10, "Peña Gómez", "VENTAS", EncodeDate(2024, 3, 1));
        fila(2, "PEREZ", "Nómina", EncodeDate(2023, 1, 15));
        fila(33, "gomez ruiz", "ventas norte", EncodeDate(2024, 1, 5));
        fila(4, "Ñandú", "", EncodeDate(2022, 7, 9));
        modelo.setDataSet(&ds);
        grilla.setModel(&filtro);
    }
    void fila(int cod, const char* ape, const char* ccos, TDateTime f)
    {
        ds.AppendRecord({Variant::fromInteger(cod), Variant(QString::fromUtf8(ape)),
                         Variant(QString::fromUtf8(ccos)), Variant::fromDate(f)});
    }
    QStringList columna(int c) const
    {
        QStringList l;
        for (int r = 0; r < filtro.rowCount(); ++r)
            l << filtro.index(r, c).data().toString();
        return l;
    }
    QApplication& app_ = app(); // before any widget
    TClientDataSet ds;
    TDataSetModel modelo;
    TFiltroGrilla filtro{&modelo};
    TZentarDBgrid grilla;
};

TEST(FiltroGrilla, BuscaSinMayusculasNiAcentosEnCualquierColumna)
{
    Grilla g;
    struct Caso
    {
        const char* texto;
        QStringList codigos;
    } casos[] = {
        {"", {"10", "2", "33", "4"}},
        {"gomez", {"10", "33"}},
        {"PENA", {"10"}},
        {"nomina", {"2"}},
        {"  ventas ", {"10", "33"}},
        {"nandu", {"4"}},
        {"ventas norte", {"33"}},
        {"ruiz GOMEZ", {"33"}},  // every word, in any order
        {"pena ventas", {"10"}}, // words in different columns
        {"pena nomina", {}},     // each word matches some row, no row holds both
        {"2023", {"2"}},         // dates as shown
        {"15/01", {"2"}},
        {"gómezventas", {}}, // no match across two columns
        {"nadie", {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        g.filtro.SetTexto(QString::fromUtf8(c.texto));
        EXPECT_EQ(g.columna(0), c.codigos);
    }
}

TEST(FiltroGrilla, ClicEnElTituloOrdenaYOtroInvierte)
{
    Grilla g;
    g.grilla.resize(600, 200);
    g.grilla.show();
    QApplication::processEvents();
    QHeaderView* h = g.grilla.horizontalHeader();
    // Real clicks: the header flips its indicator on its own before it reports the click.
    auto clic = [&](int columna) {
        const QPoint p(h->sectionViewportPosition(columna) + h->sectionSize(columna) / 2,
                       h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, p);
    };
    clic(0);
    EXPECT_EQ(g.columna(0), QStringList({"2", "4", "10", "33"})); // by value, not as text
    clic(0);
    EXPECT_EQ(g.columna(0), QStringList({"33", "10", "4", "2"}));
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::DescendingOrder);
    clic(0);
    EXPECT_EQ(g.columna(0), QStringList({"2", "4", "10", "33"}));
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);
    clic(3);
    EXPECT_EQ(g.columna(0), QStringList({"4", "2", "33", "10"})); // dates by value
    clic(3);
    EXPECT_EQ(g.columna(0), QStringList({"10", "33", "2", "4"}));
    clic(1);
    EXPECT_EQ(g.columna(0), QStringList({"33", "4", "10", "2"})); // texts without case/accents
    EXPECT_EQ(h->sortIndicatorSection(), 1);
    EXPECT_EQ(h->sortIndicatorOrder(), Qt::AscendingOrder);

    // The sort and the search work together.
    g.filtro.SetTexto("gomez");
    EXPECT_EQ(g.columna(0), QStringList({"33", "10"}));

    // A new content (a new selection) comes in its own order and is searched anew.
    g.ds.Close();
    g.ds.CreateDataSet();
    g.fila(7, "Gómez Nuevo", "X", EncodeDate(2024, 1, 1));
    g.fila(1, "Otro", "Y", EncodeDate(2024, 1, 1));
    g.fila(3, "gomez viejo", "Z", EncodeDate(2024, 1, 1));
    g.filtro.SetTexto(QString());
    EXPECT_EQ(g.columna(0), QStringList({"7", "1", "3"}));
    EXPECT_FALSE(h->isSortIndicatorShown());
    g.filtro.SetTexto("GOMEZ");
    EXPECT_EQ(g.columna(0), QStringList({"7", "3"}));
}

// Texts sort in Spanish order: ñ is a letter after n; accents and case only break ties; numbers
// inside a text by value.
TEST(FiltroGrilla, LosTextosSeOrdenanEnEspanol)
{
    Grilla g;
    g.ds.Close();
    g.ds.CreateDataSet();
    const char* apellidos[] = {"Núñez", "Nuñez", "nunez",     "Nunoz",   "Oro",
                               "Ñandú", "",      "Motivo 10", "Motivo 9"};
    for (int i = 0; i < int(std::size(apellidos)); ++i)
        g.fila(i, apellidos[i], "", EncodeDate(2024, 1, 1));
    g.grilla.OrdenarPor(1, Qt::AscendingOrder);
    EXPECT_EQ(g.columna(1), QStringList({"", "Motivo 9", "Motivo 10", "nunez", "Nunoz", "Nuñez",
                                         "Núñez", "Ñandú", "Oro"}));
}

TEST(FiltroGrilla, PlegarQuitaMayusculasYAcentos)
{
    const struct
    {
        const char* texto;
        const char* plegado;
    } casos[] = {
        {"", ""},
        {"Muñoz", "munoz"},
        {"MUÑOZ", "munoz"},
        {"Ñandú", "nandu"},
        {"José María Álvarez", "jose maria alvarez"},
        {"ÁÉÍÓÚ Üü", "aeiou uu"},
        {"Conceição", "conceicao"},
        {"ventas 12/03/2024", "ventas 12/03/2024"},
        {"n\u0303", "n"}, // a decomposed ñ
    };
    for (const auto& c : casos)
        EXPECT_EQ(TFiltroGrilla::Plegar(QString::fromUtf8(c.texto)).toStdString(), c.plegado)
            << c.texto;
    // What the search compares: "munoz" finds "Muñoz", and the other way round.
    EXPECT_TRUE(TFiltroGrilla::Plegar("Muñoz").contains(TFiltroGrilla::Plegar("munoz")));
    EXPECT_TRUE(TFiltroGrilla::Plegar("Munoz").contains(TFiltroGrilla::Plegar("MUÑOZ")));
}

// Typing, deleting and replacing letters gives, at every key, the rows a search started
// afresh gives: narrowing from the former key's rows loses nothing and keeps nothing more.
TEST(FiltroGrilla, CadaTeclaDaLoQueUnaBusquedaNueva)
{
    Grilla g;
    g.fila(5, "Muñoz Peña", "Ventas", EncodeDate(2021, 2, 3));
    g.fila(6, "MUNOZ", "Nómina sur", EncodeDate(2020, 4, 5));
    g.fila(7, "Núñez", "mundo", EncodeDate(2019, 6, 7));
    const char* teclas[] = {"m",       "mu",       "mun",     "muno",  "munoz",    "munoz ",
                            "munoz p", "munoz pe", "munoz",   "mun",   "mund",     "mu",
                            "n",       "nu",       "nun",     "nunez", "ventas",   "ventas m",
                            "",        "2021",     "02/2021", "x",     "ventas mu"};
    QAbstractItemModelTester tester(&g.filtro,
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const char* t : teclas) {
        SCOPED_TRACE(t);
        g.filtro.SetTexto(QString::fromUtf8(t));
        TDataSetModel otroModelo(&g.ds);
        TFiltroGrilla nuevo(&otroModelo);
        nuevo.SetTexto(QString::fromUtf8(t));
        QStringList esperado;
        for (int r = 0; r < nuevo.rowCount(); ++r)
            esperado << nuevo.index(r, 0).data().toString();
        EXPECT_EQ(g.columna(0), esperado);
        EXPECT_EQ(g.filtro.Total(), 7);
    }
}

// Qt's model tester watches the filter through searches, sorts, a new selection, rows added
// and removed, a value edited and the dataset's controls disabled and enabled again.
TEST(FiltroGrilla, EsUnModeloCorrectoEnTodosSusCambios)
{
    Grilla g;
    QAbstractItemModelTester tester(&g.filtro,
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    g.filtro.SetTexto("gomez");
    g.grilla.OrdenarPor(0, Qt::DescendingOrder);
    EXPECT_EQ(g.columna(0), QStringList({"33", "10"}));
    g.fila(50, "Gómez Alta", "X", EncodeDate(2024, 1, 1)); // a row added while searching
    g.filtro.SetTexto("gomez alta");
    EXPECT_EQ(g.columna(0), QStringList({"50"}));
    g.ds.First();
    g.ds.Edit();
    g.ds.FieldByName("ape")->SetAsString("Gómez Amor");
    g.ds.Post();
    g.filtro.SetTexto("gomez am");
    EXPECT_EQ(g.columna(0), QStringList({"10"}));
    g.ds.Last();
    g.ds.Delete();
    g.filtro.SetTexto("gomez");
    EXPECT_EQ(g.columna(0), QStringList({"33", "10"}));
    // Disabled and enabled controls (as an export does) keep the search and the sort.
    g.ds.DisableControls();
    g.ds.First();
    g.ds.EnableControls();
    EXPECT_EQ(g.filtro.Texto(), QStringLiteral("gomez"));
    EXPECT_EQ(g.columna(0), QStringList({"33", "10"}));
    EXPECT_TRUE(g.grilla.horizontalHeader()->isSortIndicatorShown());
    // A new selection: no search, no sort, its own order.
    g.ds.Close();
    EXPECT_EQ(g.filtro.rowCount(), 0);
    EXPECT_FALSE(g.filtro.Buscando());
    g.ds.CreateDataSet();
    g.fila(9, "Uno", "A", EncodeDate(2024, 1, 1));
    g.fila(8, "Dos", "B", EncodeDate(2024, 1, 1));
    EXPECT_EQ(g.columna(0), QStringList({"9", "8"}));
    EXPECT_EQ(g.filtro.sortColumn(), -1);
    EXPECT_FALSE(g.grilla.horizontalHeader()->isSortIndicatorShown());
}

// The reports and the flat file read the dataset: the view's search and sort leave its
// cursor, its order and its record count as they were.
TEST(FiltroGrilla, ElDatasetNoSeEntera)
{
    Grilla g;
    g.ds.SetRecNo(3);
    g.filtro.SetTexto("gomez");
    g.grilla.OrdenarPor(1, Qt::DescendingOrder);
    EXPECT_EQ(g.ds.RecNo(), 3);
    EXPECT_EQ(g.ds.RecordCount(), 4);
    QStringList orden;
    for (g.ds.First(); !g.ds.Eof(); g.ds.Next())
        orden << g.ds.FieldByName("cod")->AsString();
    EXPECT_EQ(orden, QStringList({"10", "2", "33", "4"}));
}

// A new selection shows from the first column and the first row, wherever the clerk had
// scrolled; the same records again keep the place.
TEST(FiltroGrilla, NuevaSeleccionVuelveALaPrimeraColumna)
{
    Grilla g;
    for (int i = 0; i < 200; ++i)
        g.fila(100 + i, "Apellido muy largo para la columna", "Centro", EncodeDate(2024, 1, 1));
    for (int c = 0; c < 4; ++c)
        g.grilla.setColumnWidth(c, 300);
    g.grilla.resize(320, 200);
    g.grilla.show();
    QApplication::processEvents();
    auto llevarAlFinal = [&] {
        g.grilla.horizontalScrollBar()->setValue(g.grilla.horizontalScrollBar()->maximum());
        g.grilla.verticalScrollBar()->setValue(g.grilla.verticalScrollBar()->maximum());
        ASSERT_GT(g.grilla.horizontalScrollBar()->value(), 0);
        ASSERT_GT(g.grilla.verticalScrollBar()->value(), 0);
    };
    llevarAlFinal();
    g.ds.DisableControls();
    g.ds.EnableControls();
    QApplication::processEvents();
    EXPECT_GT(g.grilla.horizontalScrollBar()->value(), 0);

    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        llevarAlFinal();
        g.ds.Close();
        g.ds.CreateDataSet();
        for (int i = 0; i < 200; ++i)
            g.fila(i, "Otro apellido muy largo", "Centro", EncodeDate(2024, 1, 1));
        QApplication::processEvents();
        EXPECT_EQ(g.grilla.horizontalScrollBar()->value(), 0);
        EXPECT_EQ(g.grilla.verticalScrollBar()->value(), 0);
        EXPECT_EQ(g.grilla.columnAt(0), 0);
        EXPECT_EQ(g.grilla.rowAt(0), 0);
    }
}

TEST(FiltroGrilla, AyudaConElTextoCortadoYElSignificadoDelCodigo)
{
    Grilla g;
    g.grilla.SetSignificados("ccos", {{"VENTAS", "las ventas"}}, "otro centro");
    g.grilla.setColumnWidth(1, 20);
    g.grilla.setColumnWidth(2, 400);
    g.grilla.resize(600, 200);
    g.grilla.show();
    QApplication::processEvents();
    const struct
    {
        int fila, columna;
        const char* ayuda;
    } casos[] = {
        {0, 1, "Peña Gómez"}, // cut: the whole text
        {1, 1, "PEREZ"},      {0, 2, "VENTAS: las ventas"}, {1, 2, "Nómina: otro centro"},
        {3, 2, ""}, // no code, nothing to say
        {0, 0, ""}, // shown whole
    };
    for (const auto& c : casos)
        EXPECT_EQ(g.grilla.AyudaCelda(g.filtro.index(c.fila, c.columna)).toStdString(), c.ayuda)
            << c.fila << "," << c.columna;
}

TEST(FiltroGrilla, TextoLegibleSobreCualquierColorDeFoco)
{
    EXPECT_NEAR(TZentarDBgrid::Contraste(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(TZentarDBgrid::Contraste(QColor(0, 0, 255), Qt::black), 2.44, 0.01);
    const QColor colores[] = {QColor(0, 0, 255),     QColor(0, 0, 128),     QColor(255, 0, 0),
                              QColor(0, 128, 0),     QColor(0, 255, 0),     QColor(255, 255, 0),
                              QColor(0, 128, 128),   QColor(255, 165, 0),   QColor(128, 0, 128),
                              QColor(118, 118, 118), QColor(119, 119, 119), QColor(255, 255, 255),
                              QColor(0, 0, 0),       QColor(0, 120, 215),   QColor(255, 0, 255),
                              QColor(192, 192, 192), QColor(128, 128, 0),   QColor(0, 255, 255)};
    for (const QColor& fondo : colores) {
        const QColor texto = TZentarDBgrid::TextoLegibleSobre(fondo);
        EXPECT_GE(TZentarDBgrid::Contraste(fondo, texto), 4.5) << qPrintable(fondo.name());
    }
    // Every grey: the darkest that takes black and the lightest that takes white both read.
    for (int v = 0; v < 256; ++v) {
        const QColor fondo(v, v, v);
        EXPECT_GE(TZentarDBgrid::Contraste(fondo, TZentarDBgrid::TextoLegibleSobre(fondo)), 4.5)
            << v;
    }
}

TEST(FiltroGrilla, TextoLegibleSobreElColorDeFoco)
{
    struct Caso
    {
        QColor fondo;
        QColor texto;
    } casos[] = {
        {QColor(0, 0, 255), Qt::white},   // the default focus colour
        {QColor(255, 255, 0), Qt::black}, // yellow
        {QColor(255, 255, 255), Qt::black}, {QColor(0, 0, 0), Qt::white},
        {QColor(128, 128, 128), Qt::black},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TZentarDBgrid::TextoLegibleSobre(c.fondo), c.texto) << qPrintable(c.fondo.name());
}

} // namespace
