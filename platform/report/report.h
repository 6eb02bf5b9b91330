// The banded report engine: a template, the data sources it names, the owner's value handler
// and script event handlers; prepare() runs the bands over the data and gives the pages as
// display lists. The engine needs no widgets: the preview window (platform/preview) shows the
// prepared pages and hands the window to the preview hook set here.
//
// Text expressions: [name] is a variable, [DATASET."FIELD"] a field of the current row,
// [PAGE#] the page number, [LINE#] the row number of the band, [DATE] and [TIME] the moment
// the run started, [COUNT(band)] the rows the band printed and [SUM(DATASET."FIELD")] their sum
// (both within the enclosing group for a group footer, within the page for page and column
// footers, over the whole run elsewhere).
//
// A variable is looked up in this order: a value set by an event handler during the run, the
// value handler's answer, a value the owner set with setVariable(), the template's default; a
// name nobody answers prints empty.
#pragma once

#include "platform/core/variant.h"
#include "platform/report/preparedreport.h"
#include "platform/report/reportdatasource.h"
#include "platform/report/reporttemplate.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class PreviewWindow;

// What an event handler sees and may change while a band or an object is about to print.
class ScriptContext
{
public:
    virtual ~ScriptContext() = default;
    // The band or object the event is for.
    virtual QString name() const = 0;
    virtual Variant value(const QString& dataset, const QString& field) const = 0;
    virtual Variant variable(const QString& name) const = 0;
    virtual void setVariable(const QString& name, const Variant& value) = 0;
    // An object's text (its expression) and the visibility of an object or a band, by name.
    virtual QString text(const QString& object) const = 0;
    virtual void setText(const QString& object, const QString& text) = 0;
    virtual bool visible(const QString& name) const = 0;
    virtual void setVisible(const QString& name, bool visible) = 0;
    virtual int page() const = 0;
    virtual int line() const = 0;
};

// Answers a variable by name; returns false when it does not answer it.
using ReportValueHandler = std::function<bool(const QString& name, Variant& value)>;
using ReportEventHandler = std::function<void(ScriptContext&)>;
using ReportPreviewHook = std::function<void(PreviewWindow&)>;

class Report
{
public:
    Report() = default;
    explicit Report(ReportTemplate t) : template_(std::move(t)) {}

    const ReportTemplate& reportTemplate() const { return template_; }
    void setTemplate(ReportTemplate t) { template_ = std::move(t); }
    // Loads a template file or resource; false with the fault in `error`.
    bool loadFromFile(const QString& path, ReportLoadError& error);

    ReportPageSetup pageSetup() const { return template_.page; }
    void setPageSetup(const ReportPageSetup& p) { template_.page = p; }

    // Sources are not owned; they must live while the report prepares.
    void setDataSource(const QString& name, ReportDataSource* source);
    ReportDataSource* dataSource(const QString& name) const;

    void setValueHandler(ReportValueHandler h) { valueHandler_ = std::move(h); }
    void setVariable(const QString& name, const Variant& value) { stored_[name] = value; }
    Variant storedVariable(const QString& name) const { return stored_.value(name); }

    void onStart(ReportEventHandler h) { startHandlers_.push_back(std::move(h)); }
    void onBeforePrint(const QString& name, ReportEventHandler h);
    void clearEventHandlers();

    // Runs the report; raises Exception with a Spanish message on a fault of the template or
    // of the data (an unknown data source, field or expression).
    PreparedReport prepare();

    // Prepares the report and exports it without a preview ("pdf", "rtf", "xlsx", "bmp"), for
    // runs without a person: the files written (empty when progress answered false), as
    // exportReport() answers them, and in `pages` the pages written; a fault of the run or of
    // the export is raised as they raise it, and nothing is written. A PDF without progress is
    // drawn on a second thread while the run goes on, each page as the run finishes it (no
    // page is kept once drawn); the report's event handlers still run on the calling thread.
    QStringList exportTo(const QString& format, const QString& path,
                         const std::function<bool(int, int)>& progress = {}, int* pages = nullptr);

    // Called by the preview window with itself before it shows (caption, border icons).
    void setPreviewHook(ReportPreviewHook h) { previewHook_ = std::move(h); }
    const ReportPreviewHook& previewHook() const { return previewHook_; }

private:
    friend class ReportRun;
    PreparedReport run(const std::function<void(const PreparedReport&, PreparedPage&)>& sink);
    ReportTemplate template_;
    QHash<QString, ReportDataSource*> sources_; // by lower-case name
    ReportValueHandler valueHandler_;
    QHash<QString, Variant> stored_;
    std::vector<ReportEventHandler> startHandlers_;
    QHash<QString, std::vector<ReportEventHandler>> handlers_;
    ReportPreviewHook previewHook_;
};

// The text of a value as a report prints it without a display format: dates in the short date
// format, whole numbers without decimals, Null and Empty as nothing.
QString reportValueText(const Variant& v);
