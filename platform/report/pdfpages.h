// The PDF writer of the exports, a page at a time: the PDF export draws a prepared report's
// pages through it, and Report::exportTo draws each page as its run finishes it (the run and
// the drawing on two threads). One PdfPages is used from one thread.
#pragma once

#include "platform/report/preparedreport.h"

#include <QString>
#include <QStringList>

#include <memory>

class PdfPages
{
public:
    // Opens the file (through the one output file) and the writer for pages of that size;
    // raises EInOutError with the reason when either cannot be opened.
    PdfPages(const QString& path, QSizeF pageSize, const QString& title);
    ~PdfPages();
    PdfPages(const PdfPages&) = delete;
    PdfPages& operator=(const PdfPages&) = delete;

    // Draws a page; `tables` holds the fonts and pictures its items name.
    void add(const PreparedReport& tables, const PreparedPage& page);
    // False once a write failed (a full disk fails every later write too).
    bool ok() const;
    // Ends the writer and gives the file its name: the files written; a failure of any write is
    // raised here, and nothing is left under the name.
    QStringList finish();
    // Ends the writer and leaves nothing written.
    void cancel();

private:
    struct State;
    std::unique_ptr<State> s_;
};
