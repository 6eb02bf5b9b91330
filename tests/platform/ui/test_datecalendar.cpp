// The date picker's calendar: Page Up and Page Down move a month keeping a month's end, a run
// of moves counts from where it started, other moves start a new run; and the real picker hands
// back the date so moved; the selection dialog's dates use the same calendar.
#include "platform/core/dateformat.h"
#include "platform/ui/datecalendar.h"
#include "platform/ui/dialogservice.h"
#include "platform/ui/zsdbqbedialogo.h"
#include "platform/ui/zsfecha.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "test_datecalendar";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

std::string iso(const QDate& d)
{
    return d.toString(Qt::ISODate).toStdString();
}

QAbstractItemView* days(QWidget& calendar)
{
    return calendar.findChild<QAbstractItemView*>();
}

TEST(DateCalendar, PageKeysKeepTheMonthsEnd)
{
    app();
    const struct
    {
        QDate start;
        const char* keys; // u Page Up, d Page Down, r Right arrow, l Left arrow
        QDate expected;
    } cases[] = {
        {QDate(2027, 2, 28), "uu", QDate(2026, 12, 31)},
        {QDate(2027, 2, 28), "u", QDate(2027, 1, 31)},
        {QDate(2027, 2, 28), "d", QDate(2027, 3, 31)},
        {QDate(2026, 12, 31), "dd", QDate(2027, 2, 28)},
        {QDate(2024, 2, 29), "uuuu", QDate(2023, 10, 31)},
        {QDate(2026, 4, 30), "du", QDate(2026, 4, 30)},
        // An ordinary day keeps its number through a shorter month.
        {QDate(2027, 1, 30), "d", QDate(2027, 2, 28)},
        {QDate(2027, 1, 30), "dd", QDate(2027, 3, 30)},
        {QDate(2027, 1, 28), "dd", QDate(2027, 3, 28)},
        {QDate(2026, 3, 15), "uuu", QDate(2025, 12, 15)},
        // An arrow starts a new run from the day it reached.
        {QDate(2027, 1, 30), "drd", QDate(2027, 4, 1)},
        {QDate(2027, 3, 1), "ld", QDate(2027, 3, 31)},
    };
    for (const auto& c : cases) {
        DateCalendar calendar;
        calendar.setSelectedDate(c.start);
        calendar.show();
        QAbstractItemView* view = days(calendar);
        ASSERT_NE(view, nullptr);
        for (const char* k = c.keys; *k; ++k) {
            const Qt::Key key = *k == 'u'   ? Qt::Key_PageUp
                                : *k == 'd' ? Qt::Key_PageDown
                                : *k == 'r' ? Qt::Key_Right
                                            : Qt::Key_Left;
            QTest::keyClick(view, key);
        }
        EXPECT_EQ(iso(calendar.selectedDate()), iso(c.expected)) << iso(c.start) << " " << c.keys;
        // The month shown is the month of the date chosen.
        EXPECT_EQ(calendar.monthShown(), c.expected.month());
    }
    // The calendar's range bounds a move.
    DateCalendar calendar;
    calendar.setMinimumDate(QDate(2026, 12, 10));
    calendar.setSelectedDate(QDate(2027, 1, 20));
    calendar.moveMonths(-1);
    EXPECT_EQ(iso(calendar.selectedDate()), "2026-12-20");
    calendar.moveMonths(-1);
    EXPECT_EQ(iso(calendar.selectedDate()), "2026-12-10");
}

// Acts on the picker's calendar once it is up (one turn of the event loop at a time).
void whenCalendarShows(const std::function<void(DateCalendar&)>& act)
{
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* calendar = modal ? modal->findChild<DateCalendar*>() : nullptr;
        if (!calendar || !calendar->isVisible())
            return whenCalendarShows(act);
        act(*calendar);
    });
}

// The picker over the real dialog service: the calendar opens on its box's date, two Page Up
// and Enter hand back the end of the month two months before.
TEST(DateCalendar, ThePickerHandsBackTheMovedDate)
{
    app();
    std::unique_ptr<DialogService> before =
        DialogService::setInstance(std::make_unique<QtDialogService>());
    TZsFecha picker;
    picker.CajaFecha = [] { return DateToStr(EncodeDate(2027, 2, 28)); };
    whenCalendarShows([](DateCalendar& calendar) {
        QAbstractItemView* view = days(calendar);
        EXPECT_EQ(iso(calendar.selectedDate()), "2027-02-28");
        QTest::keyClick(view, Qt::Key_PageUp);
        QTest::keyClick(view, Qt::Key_PageUp);
        QTest::keyClick(view, Qt::Key_Return);
    });
    picker.Ejecutar();
    DialogService::setInstance(std::move(before));
    EXPECT_EQ(picker.Fecha(), DateToStr(EncodeDate(2026, 12, 31)));
}

// The selection dialog's date values open the same calendar: Page Up from a month's end lands on
// the end of the month before.
TEST(DateCalendar, TheSelectionDialogsDatesUseIt)
{
    app();
    TZSDBQbeDialogo dialog(
        {{"fec_ingr", "Fecha Ingreso", "CO.FEC_INGR", TFieldType::ftDateTime, 0}},
        QStringLiteral("dd/mm/yyyy"));
    dialog.AgregarCondicion({"fec_ingr", TQbeOperador::Igual, "28/02/2027", {}});
    const QList<QDateEdit*> edits = dialog.findChildren<QDateEdit*>();
    ASSERT_FALSE(edits.isEmpty());
    for (QDateEdit* edit : edits) {
        auto* calendar = qobject_cast<DateCalendar*>(edit->calendarWidget());
        ASSERT_NE(calendar, nullptr);
        calendar->setSelectedDate(QDate(2027, 2, 28));
        calendar->show();
        QTest::keyClick(days(*calendar), Qt::Key_PageUp);
        EXPECT_EQ(iso(calendar->selectedDate()), "2027-01-31");
    }
}

} // namespace
