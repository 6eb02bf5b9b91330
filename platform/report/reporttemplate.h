// The description of a banded report: page set-up, declared variables and the bands with their
// objects. It is a plain value: the engine reads it and never changes it, so a template loaded
// once serves every showing. Lengths are millimetres, font sizes points; colours are QRgb with
// an alpha of 0 meaning "none".
//
// Templates are JSON files kept as Qt resources; loadReportTemplate() reads one and reports a
// fault as a value (line, column, message in Spanish) instead of raising.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct ReportPageSetup
{
    double paperWidth = 215.9; // mm, as in portrait
    double paperHeight = 279.4;
    bool landscape = false;
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;

    double pageWidth() const { return landscape ? paperHeight : paperWidth; }
    double pageHeight() const { return landscape ? paperWidth : paperHeight; }
    friend bool operator==(const ReportPageSetup&, const ReportPageSetup&) = default;
};

struct ReportFont
{
    QString name = QStringLiteral("Arial");
    double size = 8; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const ReportFont&, const ReportFont&) = default;
};

enum class ReportHAlign : unsigned char
{
    Left,
    Center,
    Right
};
enum class ReportVAlign : unsigned char
{
    Top,
    Center,
    Bottom
};

// Which sides of an object get a frame line.
enum ReportFrameSide : unsigned char
{
    FrameNone = 0,
    FrameLeft = 1,
    FrameTop = 2,
    FrameRight = 4,
    FrameBottom = 8,
    FrameAll = 15
};

struct ReportBand;

struct ReportObject
{
    enum class Kind : unsigned char
    {
        Text,
        Picture,
        Rect,
        Line,
        SubReport,
        Chart
    };
    Kind kind = Kind::Text;
    QString name;
    QRectF rect; // mm, relative to the band's top-left corner
    bool visible = true;

    // Text
    QString text; // with [expressions]
    ReportFont font;
    QRgb color = 0xff000000;
    QRgb background = 0; // none
    ReportHAlign hAlign = ReportHAlign::Left;
    ReportVAlign vAlign = ReportVAlign::Top;
    bool wordWrap = true;
    bool grow = false;    // height follows the content
    bool split = false;   // may continue on the next page
    bool markup = false;  // <b> <i> <u> interpreted
    QString numberFormat; // FormatFloat pattern for numeric values
    QString dateFormat;   // FormatDateTime pattern for date values

    // Frame (text, picture) and drawing (rectangle, line)
    unsigned char frame = FrameNone;
    double lineWidth = 0.5; // points
    QRgb lineColor = 0xff000000;
    QRgb fill = 0; // rectangle fill

    // Picture: a binary field ("DATASET.\"FIELD\"") or a resource path
    QString pictureField;
    QString pictureResource;
    bool center = true;

    // Sub-report: its own bands, run from the object's top within the parent band
    std::shared_ptr<const std::vector<ReportBand>> subBands;

    // Chart: every row of a data source is a category (its name from a field), each series a
    // numeric field of the rows; `text` is the chart's title and `chartEmpty` what it shows
    // when the source has no rows (both with [expressions]).
    struct ChartSeries
    {
        QString field;
        QString title;
        bool line = false;
        bool secondary = false;
        QRgb color = 0xff1565c0;
    };
    QString chartSource;
    QString chartCategory;
    QString chartEmpty;
    std::vector<ChartSeries> chartSeries;
};

struct ReportBand
{
    enum class Kind : unsigned char
    {
        ReportTitle,
        PageHeader,
        ColumnHeader,
        GroupHeader,
        MasterData,
        GroupFooter,
        ColumnFooter,
        ReportSummary,
        PageFooter
    };
    Kind kind = Kind::MasterData;
    QString name;
    double height = 5; // mm
    bool visible = true;
    bool stretch = false;    // grows with its objects
    bool allowSplit = false; // may break across pages
    bool startNewPage = false;
    bool printOnFirstPage = true; // page header
    // Group header: printed again at the top of a page that begins inside its group.
    bool reprintOnNewPage = false;
    QString dataset;      // master data; group headers take their master's when empty
    QString field;        // group header condition field
    QRgb oddRowColor = 0; // master data: background of rows 1, 3, 5, ...
    // Master data: the sheet of an XLSX export that holds its rows as a table (empty: "Datos"
    // for the first data band that prints, "Datos 2", ... for the others).
    QString sheet;
    std::vector<ReportObject> objects;
};

struct ReportVariable
{
    QString name;
    QString category;
    QString value; // default text
};

struct ReportTemplate
{
    QString name;
    ReportPageSetup page;
    std::vector<ReportVariable> variables;
    std::vector<ReportBand> bands;
    bool allowEdit = false; // the preview's edit button

    const ReportVariable* variable(const QString& name) const;
};

struct ReportLoadError
{
    int line = 0;
    int column = 0;
    QString message;
    bool ok() const { return message.isEmpty(); }
    QString toString() const;
};

// Reads a template from JSON text; on a fault `error` says where and what, and the returned
// template is empty.
ReportTemplate loadReportTemplate(const QByteArray& json, ReportLoadError& error);
// Reads a template from a file or a resource path (":/...").
ReportTemplate loadReportTemplateFile(const QString& path, ReportLoadError& error);

QString bandKindName(ReportBand::Kind kind);
