// What the grid shows of its dataset: the search without case or accents over every shown
// column, the sort by a column title (values by kind, a second click reverses), a new content in
// its own order, and a readable text on the focus colour.
#include "platform/data/clientdataset.h"
#include "platform/data/datasetmodel.h"
#include "platform/ui/filtrogrilla.h"
#include "platform/ui/zentardbgrid.h"

#include <QApplication>
#include <QHeaderView>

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
    QHeaderView* h = g.grilla.horizontalHeader();
    emit h->sectionClicked(0);
    EXPECT_EQ(g.columna(0), QStringList({"2", "4", "10", "33"})); // by value, not as text
    emit h->sectionClicked(0);
    EXPECT_EQ(g.columna(0), QStringList({"33", "10", "4", "2"}));
    emit h->sectionClicked(3);
    EXPECT_EQ(g.columna(0), QStringList({"4", "2", "33", "10"})); // dates by value
    emit h->sectionClicked(1);
    EXPECT_EQ(g.columna(0), QStringList({"33", "4", "10", "2"})); // texts without case/accents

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
