#pragma once
// The month calendar of the tab "时间表设置": each day of a month with the timetable it will
// get and why, coloured by the reason (weekday, weekday with nothing, holiday, special day);
// today's week framed. A click on a day or a drag over days chooses them; the panel around
// it then asks what they become (a special day with its timetable or "无", a holiday, or back
// to the weekday's timetable) and writes it through the calendar store.
//
// Thread ownership: the window's thread.

#include "db/calendar_store.h"

#include <QDate>
#include <QGroupBox>
#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class StoreSet;

// The painted grid: six weeks, Monday first.
class MonthCalendar : public QWidget
{
    Q_OBJECT
public:
    explicit MonthCalendar(QWidget *parent = nullptr);

    // Shows the month of `month` (any day of it); the days shown are firstShown() .. +41.
    void setMonth(const QDate &month);
    QDate month() const { return month_; }
    QDate firstShown() const;
    QDate lastShown() const { return firstShown().addDays(41); }
    void setToday(const QDate &today);
    void setDays(QHash<QDate, DayAssignment> days);
    const DayAssignment *dayInfo(const QDate &date) const;

    // The day under a point of the widget; invalid outside the days.
    QDate dayAt(const QPoint &pos) const;
    // The centre of a day's cell (tests drag with it).
    QPoint centreOf(const QDate &date) const;

    // The colours of the reasons (the legend uses them too).
    static QColor colourOf(const DayAssignment &day);

    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Days chosen with a click (first == last) or a drag, first <= last.
    void rangeChosen(const QDate &first, const QDate &last);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QRect cellRect(int index) const;
    int headerHeight() const;

    QDate month_;
    QDate today_;
    QDate anchor_; // where a drag began
    QDate hover_;  // where it is now
    QDate focus_;  // the day the keyboard is on
    QHash<QDate, DayAssignment> days_;
};

// What chosen days become.
struct DaySetting
{
    enum class Kind { special, holiday, clear };
    Kind kind = Kind::special;
    QString timetable; // of a special day; "无" for nothing
    QString note;
};

// The group "日历（特殊日和节假日）": the month calendar, its month steps, the legend and the
// import of a calendar file.
class CalendarPanel : public QGroupBox
{
    Q_OBJECT
public:
    explicit CalendarPanel(StoreSet &stores, QWidget *parent = nullptr);

    MonthCalendar *calendar;
    QLabel *monthLabel;
    QPushButton *prevMonthButton;
    QPushButton *nextMonthButton;
    QPushButton *thisMonthButton;
    QPushButton *importButton;

    // Re-reads the days shown (the tab's load, and after every change of the week or calendar).
    void refresh();
    // Asks what the days become; no value when the user closed without choosing. Default: the
    // modal DaySettingDialog.
    void setSettingChooser(std::function<std::optional<DaySetting>(const QDate &, const QDate &)> chooser);
    // Opens the import; default: the modal CalendarImportDialog.
    void setImportOpener(std::function<void()> opener);

    // Sets the days as chosen (what a click or drag leads to).
    void applySetting(const QDate &first, const QDate &last, const DaySetting &setting);

private:
    void chosen(const QDate &first, const QDate &last);
    void showMonth(const QDate &month);

    StoreSet &stores_;
    std::function<std::optional<DaySetting>(const QDate &, const QDate &)> chooseSetting_;
    std::function<void()> openImport_;
};
