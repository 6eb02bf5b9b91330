// The grid model over a dataset: columns, headers, display texts, following the dataset's
// changes (checked by Qt's model tester) and computing calculated fields only for rows read.
#include "platform/core/dateformat.h"
#include "platform/core/exceptions.h"
#include "platform/core/numberformat.h"
#include "platform/data/clientdataset.h"
#include "platform/data/datasetmodel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>

namespace {

// Of the five fields declared in SetUp four are visible, so model columns 0 to 3 are cod_empl,
// fec_ingr, cod_ccos and DtfDoble. The hidden act_usua still takes its place in the value list of
// an appended record.
struct ModelTest : ::testing::Test
{
    TClientDataSet ds;
    // Holds the cod_empl values the handler has seen, not a count of calls: computing one row
    // twice leaves one entry. A test clears it just before the step it wants to observe.
    std::set<double> computed;

    void SetUp() override
    {
        ds.AddField(QStringLiteral("cod_empl"), TFieldType::ftFloat)
            ->SetDisplayLabel(QStringLiteral("Identificación"));
        ds.AddField(QStringLiteral("fec_ingr"), TFieldType::ftDateTime)
            ->SetDisplayLabel(QStringLiteral("Fecha Ingreso"));
        ds.AddField(QStringLiteral("cod_ccos"), TFieldType::ftSmallint);
        ds.AddField(QStringLiteral("act_usua"), TFieldType::ftString, 8)->SetVisible(false);
        ds.AddCalcField(QStringLiteral("DtfDoble"), TFieldType::ftFloat);
        // Doubles cod_empl, so 12345678 shows as 24691356, and notes the input first. The lambda
        // reaches the fixture through this, which works because ds is a member of the same object.
        ds.OnCalcFields = [this](TDataSet& d) {
            const double v = d.FieldByName("cod_empl")->AsFloat();
            computed.insert(v);
            d.FieldByName("DtfDoble")->SetAsFloat(v * 2);
        };
        ds.Open();
    }

    void add(double empl, TDateTime ingr, int ccos)
    {
        // Values go in declaration order and stop before the calculated field, which takes none.
        // The cast narrows ccos to the 16 bits of ftSmallint.
        ds.AppendRecord(
            {Variant(empl), Variant(ingr), Variant(std::int16_t(ccos)), Variant("usr")});
    }

    // Every cell of the model, row by row, "a|b|c" lines.
    static std::string flatten(const QAbstractItemModel& m)
    {
        QStringList lines;
        for (int r = 0; r < m.rowCount(); ++r) {
            QStringList cells;
            // Without a role, data() is asked for the display role. An invalid QVariant turns into
            // an empty text, so a cell that failed would show as nothing between two bars.
            for (int c = 0; c < m.columnCount(); ++c)
                cells << m.data(m.index(r, c)).toString();
            lines << cells.join(u'|');
        }
        return lines.join(u'\n').toStdString();
    }
};

TEST_F(ModelTest, ShowsVisibleFieldsWithLabelsAndFollowsChanges)
{
    TDataSetModel model(&ds);
    // The tester hooks itself to the model's signals, so it has to exist before the first change.
    // In Fatal mode an inconsistent signal ends the program at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.columnCount(), 4) << "act_usua is hidden";
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Identificación"));
    // cod_ccos has no display label set, so its header falls back to the field name.
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("cod_ccos"));

    add(12345678.0, EncodeDate(2024, 3, 1), 7);
    add(2.5, TDateTime(), 0);
    const QString date = DateToStr(EncodeDate(2024, 3, 1));
    // Dates and the decimal 2.5 are formatted by the library's own functions, so the expected text
    // assumes no date order or decimal separator. The doubles 24691356 and 5 come from the
    // calculated column.
    EXPECT_EQ(flatten(model), QStringLiteral("12345678|%1|7|24691356\n%2|%3|0|5")
                                  .arg(date, FloatToStr(2.5), DateTimeToStr(TDateTime()))
                                  .toStdString());

    // Brings the cursor back to the 12345678 record, which is model row 0, before its cod_ccos
    // goes from 7 to 8.
    ds.First();
    ds.Edit();
    ds.FieldByName("cod_ccos")->SetAsInteger(8);
    ds.Post();
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("8"));
    ds.Delete();
    EXPECT_EQ(model.rowCount(), 1);
    ds.SetIndexFieldNames(QStringLiteral("cod_empl"));
    // With the index on cod_empl, 1 sorts before the remaining 2.5, so the appended record appears
    // as row 0 and not at the end.
    add(1.0, TDateTime(), 1);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QStringLiteral("1"));

    // Changes made with the controls disabled arrive as one reset.
    ds.DisableControls();
    for (int i = 0; i < 5; ++i)
        add(100.0 + i, TDateTime(), i);
    // The dataset already holds seven records here, but the model keeps its two rows until the
    // controls are enabled again.
    EXPECT_EQ(model.rowCount(), 2);
    ds.EnableControls();
    EXPECT_EQ(model.rowCount(), 7);

    // An explicit column list overrides visibility: the hidden act_usua becomes column 1.
    model.setColumnFields({QStringLiteral("cod_ccos"), QStringLiteral("act_usua")});
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.data(model.index(6, 1)).toString(), QStringLiteral("usr"));

    ds.Close();
    EXPECT_EQ(model.rowCount(), 0);
    // Reopening does not bring the closed records back, which the next test relies on to start
    // from an empty dataset.
    ds.Open();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(ModelTest, ComputesCalculatedFieldsOnlyForRowsRead)
{
    ds.DisableControls();
    for (int i = 0; i < 50; ++i)
        add(i, TDateTime(), 0);
    ds.EnableControls();
    ds.Close();
    computed.clear();
    // Reopen with loaded records: nothing computed until a row is read.
    ds.Open();
    // The value list is shorter than the field list: cod_empl alone is given.
    for (int i = 0; i < 50; ++i)
        ds.AppendRecord({Variant(double(i))});
    computed.clear();
    ds.First();
    // Cleared again after First, as moving the cursor may run the handler too. What appears in the
    // set from here on comes from the model's reading.
    computed.clear();
    TDataSetModel model(&ds);
    // Row 40 holds cod_empl 40, so column 3 must show 80 even though the handler does not run
    // again.
    EXPECT_EQ(model.data(model.index(40, 3)).toString(), QStringLiteral("80"));
    EXPECT_EQ(computed, (std::set<double>{})) << "row 40 was computed when it was posted";
    EXPECT_EQ(ds.RecNo(), 1) << "reading the model does not move the cursor";
}

TEST_F(ModelTest, ErrorsOfCalculationGoToTheHandler)
{
    // Takes the place of the fixture's handler and assigns no value, so the calculated field of a
    // good row stays unset.
    ds.OnCalcFields = [](TDataSet& d) {
        if (d.FieldByName("cod_empl")->AsFloat() == 3.0)
            throw EDatabaseError(QStringLiteral("fallo"));
    };
    QStringList errors;
    // Records loaded without reading: the model is the first to read the second one.
    ds.BeginLoad(2);
    ds.LoadRow();
    ds.LoadDouble(0, 1.0);
    ds.LoadRow();
    ds.LoadDouble(0, 3.0);
    ds.EndLoad();
    TDataSetModel model(&ds);
    // Has to be set before the first data() call, since the calculation runs inside it. The
    // exception ends in this callback and does not leave data().
    model.onError = [&errors](const Exception& e) { errors << e.Message(); };
    // An unset calculated value still gives a valid QVariant; the invalid one below marks the row
    // whose calculation failed.
    EXPECT_TRUE(model.data(model.index(0, 3)).isValid());
    EXPECT_FALSE(model.data(model.index(1, 3)).isValid());
    EXPECT_EQ(errors, QStringList{QStringLiteral("fallo")});
}

TEST(ModelLifetime, ForgetsADestroyedDataSet)
{
    // Declared outside the inner block so that it outlives the dataset. The model must drop its
    // pointer when ds is destroyed, or the last rowCount() would read a dead object.
    TDataSetModel model;
    {
        TClientDataSet ds;
        ds.AddField(QStringLiteral("a"), TFieldType::ftInteger);
        ds.Open();
        ds.AppendRecord({Variant(1)});
        // The dataset is already open with a record when attached, so the row must count without
        // any further change signal.
        model.setDataSet(&ds);
        EXPECT_EQ(model.rowCount(), 1);
    }
    EXPECT_EQ(model.dataSet(), nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
