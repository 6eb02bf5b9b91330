// Reports over client datasets: groups follow the dataset's index order and filter,
// calculated fields print and sum as the data module computes them (once per record), event
// handlers reading the dataset see the printed record, a dataset without a band prints the
// record it stands on, and after a run - also a failed one - the cursor is back where it was
// and the bound controls were told once.
#include "platform/core/exceptions.h"
#include "platform/data/clientdataset.h"
#include "platform/data/field.h"
#include "platform/report/datasetreportsource.h"
#include "reporttestsupport.h"

#include <gtest/gtest.h>

namespace {

// Builds a template over two datasets: CdsNmRiret drives the data band and its two group levels,
// while QryGnEmpre has no band and is read only from the page header. masterExtra is appended
// inside the JSON string of the data row, so quotes in it must arrive already escaped.
QByteArray movementsTemplate(const char* masterExtra = "")
{
    QByteArray t = R"({
  "name": "frxRptMovi",
  "page": {"paper": [215.9, 279.4], "orientation": "portrait", "margins": [10, 10, 10, 10]},
  "bands": [
    {"kind": "pageHeader", "name": "PageHeader1", "height": 8, "objects": [
      {"kind": "text", "rect": [0, 0, 120, 6], "text": "[QryGnEmpre.\"NOM_EMPR\"]"}
    ]},
    {"kind": "groupHeader", "name": "GHDpto", "field": "COD_DPTO", "height": 6, "objects": [
      {"kind": "text", "rect": [0, 0, 100, 5], "text": "DEPARTAMENTO : [CdsNmRiret.\"NOM_DPTO\"]"}
    ]},
    {"kind": "groupHeader", "name": "GHMpio", "field": "COD_MPIO", "height": 6, "objects": [
      {"kind": "text", "rect": [5, 0, 100, 5], "text": "CIUDAD : [CdsNmRiret.\"NOM_MPIO\"]"}
    ]},
    {"kind": "masterData", "name": "MasterData1", "dataset": "CdsNmRiret", "height": 5,
     "objects": [
      {"kind": "text", "rect": [10, 0, 30, 5],
       "text": "[CdsNmRiret.\"COD_CCOS\"] [CdsNmRiret.\"TOT_MOVI\"]@MASTER_EXTRA@"}
    ]},
    {"kind": "groupFooter", "name": "GFMpio", "height": 6, "objects": [
      {"kind": "text", "rect": [10, 0, 80, 5], "text": "Ciudad [SUM(CdsNmRiret.\"TOT_MOVI\")]"}
    ]},
    {"kind": "groupFooter", "name": "GFDpto", "height": 6, "objects": [
      {"kind": "text", "rect": [10, 0, 80, 5], "text": "Dpto [SUM(CdsNmRiret.\"TOT_MOVI\")]"}
    ]},
    {"kind": "reportSummary", "name": "Summary1", "height": 6, "objects": [
      {"kind": "text", "rect": [10, 0, 120, 5],
       "text": "Total [SUM(CdsNmRiret.\"TOT_MOVI\")] de [COUNT(MasterData1)]"}
    ]}
  ]
})";
    // With the default empty text the marker simply disappears.
    return t.replace("@MASTER_EXTRA@", masterExtra);
}

// Counts what a bound control would be told; resets are also included in changes.
class CountingListener final : public TDataSetListener
{
public:
    void dataSetChanged(const TDataSetChange& c) override
    {
        ++changes;
        if (c.kind == TDataSetChange::Reset)
            ++resets;
    }
    int changes = 0, resets = 0;
};

// Six records are stored, of which five pass the filter. Under the index they read C01, C02, C03,
// C04, C05, and the record numbers in the tests refer to that order.
class DataSetReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureApp();
        cds.SetName("CdsNmRiret");
        cds.AddField("COD_DPTO", TFieldType::ftInteger);
        cds.AddField("NOM_DPTO", TFieldType::ftString, 40);
        cds.AddField("COD_MPIO", TFieldType::ftInteger);
        cds.AddField("NOM_MPIO", TFieldType::ftString, 40);
        cds.AddField("COD_CCOS", TFieldType::ftString, 10);
        cds.AddField("CAN_INGR", TFieldType::ftInteger);
        cds.AddField("CAN_RETI", TFieldType::ftInteger);
        cds.AddCalcField("TOT_MOVI", TFieldType::ftInteger);
        // Counts its own runs, so a test can tell a value computed again from one that was kept.
        cds.OnCalcFields = [this](TDataSet& d) {
            ++calcs;
            d.FieldByName("TOT_MOVI")
                ->SetAsInteger(d.FieldByName("CAN_INGR")->AsInteger() +
                               d.FieldByName("CAN_RETI")->AsInteger());
        };
        cds.CreateDataSet();
        // Arrival order is not group order: the index puts them in order.
        const struct
        {
            int d;
            const char* nd;
            int m;
            const char* nm;
            const char* cc;
            int i, r;
        } rows[] = {{11, "BOGOTA", 1, "BOGOTA D.C.", "C05", 1, 1},
                    {5, "ANTIOQUIA", 2, "ENVIGADO", "C03", 5, 0},
                    {5, "ANTIOQUIA", 1, "MEDELLIN", "C02", 34, 6},
                    {11, "BOGOTA", 1, "BOGOTA D.C.", "C04", 0, 2},
                    {5, "ANTIOQUIA", 1, "MEDELLIN", "C01", 1200, 100},
                    {5, "ANTIOQUIA", 1, "MEDELLIN", "C09", -1, 0}}; // hidden by the filter
        for (const auto& r : rows) {
            // Seven values for the seven stored fields; TOT_MOVI is left out because the handler
            // computes it.
            cds.AppendRecord({Variant(std::int32_t(r.d)), Variant(r.nd), Variant(std::int32_t(r.m)),
                              Variant(r.nm), Variant(r.cc), Variant(std::int32_t(r.i)),
                              Variant(std::int32_t(r.r))});
        }
        cds.SetIndexFieldNames("COD_DPTO;COD_MPIO;COD_CCOS");
        cds.SetFilter("CAN_INGR >= 0");
        cds.SetFiltered(true);

        empresa.SetName("QryGnEmpre");
        empresa.AddField("NOM_EMPR", TFieldType::ftString, 60);
        empresa.CreateDataSet();
        // Two records, so that printing the second shows that the current record is used and not
        // simply the first.
        empresa.AppendRecord({Variant("PRIMERA EMPRESA")});
        empresa.AppendRecord({Variant("SERVICIOS ANDINOS S.A.")});
    }

    TClientDataSet cds, empresa;
    int calcs = 0;
};

TEST_F(DataSetReport, GroupsAndCalculatedFieldsFollowTheDataSet)
{
    empresa.Last(); // a dataset without a band prints the record it stands on
    // Record 3 is C03, in the middle, so a cursor left at the start or the end of the rows would
    // not pass for a restored one.
    cds.SetRecNo(3);
    const QString before = cds.FieldByName("COD_CCOS")->AsString();

    ReportLoadError err;
    Report r(loadReportTemplate(movementsTemplate(), err));
    ASSERT_TRUE(err.ok()) << err.toString().toStdString();
    DataSetReportSource rows(cds), company(empresa);
    r.setDataSource("CdsNmRiret", &rows);
    r.setDataSource("QryGnEmpre", &company);
    int printed = 0;
    r.onBeforePrint("MasterData1", [&](ScriptContext& c) {
        ++printed;
        // The data module's own view of the dataset is the record being printed.
        EXPECT_TRUE(cds.ControlsDisabled());
        EXPECT_EQ(cds.FieldByName("COD_CCOS")->AsString(),
                  c.value("CdsNmRiret", "COD_CCOS").toString());
        EXPECT_EQ(cds.FieldByName("TOT_MOVI")->AsInteger(),
                  c.value("CdsNmRiret", "TOT_MOVI").toInteger());
    });
    CountingListener listener;
    // Added after the cursor was placed, so only what the runs and later edits cause is counted.
    cds.AddListener(&listener);
    const int calcsBefore = calcs;

    const PreparedReport p = r.prepare();
    // Each row prints CAN_INGR plus CAN_RETI: C01 is 1200 + 100 = 1300 and C02 is 34 + 6 = 40,
    // which gives 1340 for the city, 1345 with C03 and 1349 with the 4 of BOGOTA. The filtered C09
    // would have made it 1348 of 6.
    const std::vector<QString> expected = {"DEPARTAMENTO : ANTIOQUIA",
                                           "CIUDAD : MEDELLIN",
                                           "C01 1300",
                                           "C02 40",
                                           "Ciudad 1340",
                                           "CIUDAD : ENVIGADO",
                                           "C03 5",
                                           "Ciudad 5",
                                           "Dpto 1345",
                                           "DEPARTAMENTO : BOGOTA",
                                           "CIUDAD : BOGOTA D.C.",
                                           "C04 2",
                                           "C05 2",
                                           "Ciudad 4",
                                           "Dpto 4",
                                           "Total 1349 de 5"};
    EXPECT_EQ(bodyTexts(p), expected);
    EXPECT_EQ(printed, 5);
    bool header = false;
    for (const TextAt& t : texts(p))
        header =
            header || (t.area == PreparedArea::PageHeader && t.text == "SERVICIOS ANDINOS S.A.");
    EXPECT_TRUE(header);

    // Back on its record, the controls told once, each record computed once.
    EXPECT_EQ(cds.RecNo(), 3);
    EXPECT_EQ(cds.FieldByName("COD_CCOS")->AsString(), before);
    EXPECT_FALSE(cds.ControlsDisabled());
    EXPECT_EQ(listener.resets, 1);
    EXPECT_LE(listener.changes, 3);
    EXPECT_EQ(empresa.RecNo(), 2);
    const int calcsAfterFirstRun = calcs;
    // Five records pass the filter, so more than five runs of the handler would mean one was
    // computed twice; fewer are allowed, as a record may have been computed before the report.
    EXPECT_LE(calcsAfterFirstRun - calcsBefore, 5);
    EXPECT_EQ(r.prepare().pageCount(), p.pageCount());
    // The second run over unchanged records must not call the handler at all.
    EXPECT_EQ(calcs, calcsAfterFirstRun);

    // A posted change is computed again and printed.
    cds.First();
    cds.Edit();
    cds.FieldByName("CAN_RETI")->SetAsInteger(0);
    cds.Post();
    EXPECT_EQ(bodyTexts(r.prepare())[2], "C01 1200");
    // The listener is a local while the dataset belongs to the fixture and outlives it, so it must
    // be taken off before the test ends.
    cds.RemoveListener(&listener);
}

TEST_F(DataSetReport, AFailedRunStillPutsTheDataSetBack)
{
    cds.SetRecNo(2);
    ReportLoadError err;
    // The raw string keeps the backslashes, which the JSON needs before its quotes. The unknown
    // field does not stop the loading, as the check below shows; it fails only when the row is
    // printed.
    Report r(loadReportTemplate(movementsTemplate(R"( [CdsNmRiret.\"NO_EXISTE\"])"), err));
    ASSERT_TRUE(err.ok());
    DataSetReportSource rows(cds), company(empresa);
    r.setDataSource("CdsNmRiret", &rows);
    r.setDataSource("QryGnEmpre", &company);
    EXPECT_THROW(r.prepare(), Exception);
    EXPECT_EQ(cds.RecNo(), 2);
    EXPECT_FALSE(cds.ControlsDisabled());

    // A closed dataset stops the run with the dataset's own message; nothing is left disabled.
    Report ok(loadReportTemplate(movementsTemplate(), err));
    // The sources of the failed run are used again, so the second report also shows that they can
    // start another run.
    ok.setDataSource("CdsNmRiret", &rows);
    ok.setDataSource("QryGnEmpre", &company);
    cds.Close();
    try {
        ok.prepare();
        // Reached only if prepare() returns. It records a failure without throwing, so the handler
        // below cannot take it for the expected exception.
        ADD_FAILURE() << "a closed dataset printed";
    } catch (const Exception& e) {
        // Only the dataset's name is looked for, so the test does not depend on the wording of the
        // message.
        EXPECT_TRUE(e.Message().contains("CdsNmRiret")) << e.Message().toStdString();
    }
    EXPECT_FALSE(cds.ControlsDisabled());
}

} // namespace
