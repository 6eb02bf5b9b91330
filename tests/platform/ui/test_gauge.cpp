// The gauge: its range keeping and what it paints.
#include "platform/ui/gauge.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <climits>

namespace {

// Qt needs a QApplication before the first widget is made, so each test calls this first. It is
// built on the first call and not deleted; argc and argv are static because Qt goes on using them
// for as long as the application lives.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "test_gauge";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

struct CasoRango
{
    const char* caso;
    int min, max, progress; // set in this order
    int esperadoMax, esperadoProgress, esperadoPorcentaje;
};

class GaugeRango : public ::testing::TestWithParam<CasoRango>
{
};

TEST_P(GaugeRango, MantieneElAvanceDentroDelRango)
{
    app();
    const CasoRango& c = GetParam();
    Gauge g;
    g.setMinValue(c.min);
    g.setMaxValue(c.max);
    g.setProgress(c.progress);
    EXPECT_EQ(g.maxValue(), c.esperadoMax) << c.caso;
    EXPECT_EQ(g.progress(), c.esperadoProgress) << c.caso;
    EXPECT_EQ(g.percentDone(), c.esperadoPorcentaje) << c.caso;
}

// The percentage is cut, not rounded: 2 of 3 is 66.67 and gives 66. It is measured from the
// minimum, so 2 on the range 5 to 10 is held at 5 and gives 0. In the last case progress times 100
// would not fit in an int, yet 99 is expected.
INSTANTIATE_TEST_SUITE_P(
    Casos, GaugeRango,
    ::testing::Values(CasoRango{"inside", 0, 4, 3, 4, 3, 75},
                      CasoRango{"whole percent, cut down", 0, 3, 2, 3, 2, 66},
                      CasoRango{"past the end is held", 0, 10, 11, 10, 10, 100},
                      CasoRango{"below the start is held", 5, 10, 2, 10, 5, 0},
                      CasoRango{"max below min is taken as min", 0, -3, 1, 0, 0, 0},
                      CasoRango{"empty range shows nothing done", 0, 0, 0, 0, 0, 0},
                      CasoRango{"wide range does not overflow", 0, INT_MAX, INT_MAX - 1, INT_MAX,
                                INT_MAX - 1, 99}));

TEST(Gauge, BajarElMaximoRecortaElAvance)
{
    app();
    Gauge g;
    g.setMaxValue(120);
    g.setProgress(100);
    g.setMaxValue(40);
    EXPECT_EQ(g.progress(), 40);
    g.addProgress(5);
    EXPECT_EQ(g.progress(), 40);
    // 40 plus INT_MIN still fits in an int, but lies far below the minimum and has to end at 0.
    g.addProgress(INT_MIN);
    EXPECT_EQ(g.progress(), 0);
}

TEST(Gauge, PintaLaParteHechaEnSuColorYElRestoEnElFondo)
{
    app();
    Gauge g;
    g.setShowText(false);
    g.setBorder(false);
    g.resize(200, 12);
    g.setMaxValue(4);
    g.setProgress(1);
    g.setForeColor(QColor(127, 255, 0));
    // One of four on a width of 200 fills 50 pixels, so columns 48 and 52 lie on either side of
    // the edge; row 6 is the middle of the height.
    QImage img = g.grab().toImage();
    EXPECT_EQ(img.pixelColor(2, 6), QColor(127, 255, 0));
    EXPECT_EQ(img.pixelColor(48, 6), QColor(127, 255, 0));
    EXPECT_EQ(img.pixelColor(52, 6), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(198, 6), QColor(Qt::white));

    g.setProgress(4);
    g.setForeColor(QColor(0, 0, 255));
    img = g.grab().toImage();
    EXPECT_EQ(img.pixelColor(198, 6), QColor(0, 0, 255));

    g.setBorder(true);
    img = g.grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(100, 6), QColor(0, 0, 255));
}

} // namespace
