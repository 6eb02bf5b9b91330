// The calendar of the date picker: Qt's month calendar whose Page Up and Page Down move the
// selected date a month back and on keeping a month's end (IncMonthKeepingEnd). A run of such
// moves counts from the date it started on, so 30/01 goes to 28/02 and then to 30/03; any other
// change of the date (a click, an arrow key) starts a new run.
#pragma once

#include <QCalendarWidget>

class DateCalendar final : public QCalendarWidget
{
    Q_OBJECT

public:
    explicit DateCalendar(QWidget* parent = nullptr);

    // Moves the selected date by months (back when negative), within the calendar's range.
    void moveMonths(int months);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QDate origin_;
    QDate moved_;
    int months_ = 0;
};
