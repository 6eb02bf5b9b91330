// The date picker's calendar and its month moves.
#include "platform/ui/datecalendar.h"

#include "platform/core/exceptions.h"
#include "platform/core/tdatetime.h"

#include <QAbstractItemView>
#include <QKeyEvent>

#include <algorithm>

DateCalendar::DateCalendar(QWidget* parent) : QCalendarWidget(parent)
{
    setObjectName(QStringLiteral("calendarioFecha"));
    // The days' table takes the keys; its Page Up and Page Down are ours.
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>())
        view->installEventFilter(this);
}

void DateCalendar::moveMonths(int months)
{
    if (selectedDate() != moved_ || !origin_.isValid()) {
        origin_ = selectedDate();
        months_ = 0;
    }
    months_ += months;
    QDate target;
    try {
        target = DateTimeToQDate(IncMonthKeepingEnd(QDateToDateTime(origin_), months_));
    } catch (const EConvertError&) {
        // Beyond the calendar's years the date stays where it was.
        months_ -= months;
        return;
    }
    target = std::clamp(target, minimumDate(), maximumDate());
    setSelectedDate(target);
    moved_ = selectedDate();
}

bool DateCalendar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown)) {
            moveMonths(key->key() == Qt::Key_PageUp ? -1 : 1);
            return true;
        }
    }
    return QCalendarWidget::eventFilter(watched, event);
}
