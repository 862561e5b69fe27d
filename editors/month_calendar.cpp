/*
 * Draws a six-week, Monday-first month grid and turns clicks, drags and keys into a chosen range
 * of days, which CalendarPanel then asks about and writes to the calendar store. MonthCalendar
 * keeps only view state: the month, today, the drag's anchor and hover days, the keyboard's focus
 * day and a map of day assignments it paints. It reads no store itself. CalendarPanel fills that
 * map in refresh() from the store's rules for exactly the 42 days shown, and refreshes on each
 * store change signal and month step. A chosen range goes rangeChosen → chosen → chooseSetting_
 * (the DaySettingDialog by default) → applySetting, which writes through the calendar store.
 */
#include "editors/month_calendar.h"

#include "core/clock.h"
#include "core/logging.h"
#include "core/message_box.h"
#include "db/stores.h"
#include "editors/calendar_import_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The word shown and stored for a special day that plays nothing; the dialog offers it after the
// real timetables.
const QString kNone = QStringLiteral("无");
// Indexed by grid column, 0 for Monday through 6 for Sunday, matching the Monday-first order; each
// entry is UTF-8 and is read with QString::fromUtf8.
const char *const kWeekdayShort[] = {"一", "二", "三", "四", "五", "六", "日"};

// The one date format used in the dialog's heading and in the log lines.
QString dayText(const QDate &d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Asks what chosen days become.
class DaySettingDialog : public QDialog
{
public:
    // `current`: what the first chosen day is now; a special day or holiday is offered as it is.
    DaySettingDialog(const QDate &first, const QDate &last, const QStringList &timetables,
                     const DayAssignment *current, QWidget *parent)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("DaySettingDialog"));
        setWindowTitle(QStringLiteral("设置日期"));
        // The count includes both ends: a range from the 3rd to the 5th gives 2 + 1 = 3, and a
        // single day gives 1.
        const qint64 count = first.daysTo(last) + 1;
        auto *what = new QLabel(first == last ? dayText(first)
                                              : QStringLiteral("%1 至 %2（%3天）").arg(dayText(first), dayText(last)).arg(count),
                                this);
        special_ = new QRadioButton(QStringLiteral("特殊日，播放时间表："), this);
        holiday_ = new QRadioButton(QStringLiteral("节假日（不播放）"), this);
        clear_ = new QRadioButton(QStringLiteral("清除（按星期的时间表）"), this);
        // Special day is the default. This is set before the toggled signals are connected, so
        // sync does not run here, but the starting state (timetable and note both enabled) already
        // matches it.
        special_->setChecked(true);
        timetable_ = new QComboBox(this);
        timetable_->setObjectName(QStringLiteral("dayTimetable"));
        timetable_->setAccessibleName(QStringLiteral("特殊日的时间表"));
        timetable_->addItems(timetables);
        // Appended after the names so that a special day can be set to play nothing.
        timetable_->addItem(kNone);
        note_ = new QLineEdit(this);
        note_->setObjectName(QStringLiteral("dayNote"));
        note_->setPlaceholderText(QStringLiteral("例如：期末考试、运动会、调休上班"));
        auto *noteLabel = new QLabel(QStringLiteral("备注："), this);
        noteLabel->setBuddy(note_);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // Keeps the fields in step with the choice: the timetable applies only to a special day,
        // and a note applies to anything but clearing.
        auto sync = [this] {
            timetable_->setEnabled(special_->isChecked());
            note_->setEnabled(!clear_->isChecked());
        };
        for (QRadioButton *b : {special_, holiday_, clear_})
            connect(b, &QRadioButton::toggled, this, sync);
        // A plain weekday offers nothing, so the defaults stay. For a special day or holiday the
        // radio change fires sync, and the timetable is set only for a special day.
        if (current && current->kind != DayKind::weekday) {
            (current->kind == DayKind::special ? special_ : holiday_)->setChecked(true);
            if (current->kind == DayKind::special)
                timetable_->setCurrentText(current->timetable);
            note_->setText(current->note);
        }
        auto *row = new QHBoxLayout;
        row->addWidget(special_);
        row->addWidget(timetable_, 1);
        auto *noteRow = new QHBoxLayout;
        noteRow->addWidget(noteLabel);
        noteRow->addWidget(note_, 1);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(what);
        layout->addLayout(row);
        layout->addWidget(holiday_);
        layout->addWidget(clear_);
        layout->addLayout(noteRow);
        layout->addWidget(buttons);
    }

    // Read after exec(). The timetable is returned whatever the kind, and applySetting uses it
    // only for a special day; the note is trimmed, so spaces alone become an empty note.
    DaySetting setting() const
    {
        DaySetting s;
        s.kind = special_->isChecked()   ? DaySetting::Kind::special
                 : holiday_->isChecked() ? DaySetting::Kind::holiday
                                         : DaySetting::Kind::clear;
        s.timetable = timetable_->currentText();
        s.note = note_->text().trimmed();
        return s;
    }

private:
    QRadioButton *special_;
    QRadioButton *holiday_;
    QRadioButton *clear_;
    QComboBox *timetable_;
    QLineEdit *note_;
};

} // namespace

// ---- MonthCalendar

MonthCalendar::MonthCalendar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("monthCalendar"));
    setAccessibleName(QStringLiteral("月历"));
    // Strong focus lets the arrow keys, Enter and Space reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, mouseMoveEvent arrives only while a button is held, which is all a drag
    // needs.
    setMouseTracking(false);
    // Starts on the system date; CalendarPanel then moves it to the date of its own clock.
    setMonth(QDate::currentDate());
}

void MonthCalendar::setMonth(const QDate &month)
{
    // Normalised to the 1st, so month comparisons and firstShown() work whatever day is passed in.
    month_ = QDate(month.year(), month.month(), 1);
    // The focus day survives a month step only while it is still among the 42 days shown;
    // otherwise it moves to the 1st.
    if (!focus_.isValid() || focus_ < firstShown() || focus_ > lastShown())
        focus_ = month_;
    update();
}

QDate MonthCalendar::firstShown() const
{
    // dayOfWeek is 1 for Monday to 7 for Sunday, so a 1st falling on a Wednesday (3) steps back 2
    // days, and a 1st on a Monday stays put. With at most 6 leading days and 31 in the month, the
    // 42 cells hold the whole month.
    return month_.addDays(1 - month_.dayOfWeek()); // the Monday on or before the 1st
}

void MonthCalendar::setToday(const QDate &today)
{
    today_ = today;
    update();
}

void MonthCalendar::setDays(QHash<QDate, DayAssignment> days)
{
    // Replaces the whole map; days missing from it are painted in the plain base colour.
    days_ = std::move(days);
    update();
}

const DayAssignment *MonthCalendar::dayInfo(const QDate &date) const
{
    const auto it = days_.constFind(date);
    // The pointer points into days_, so it is good only until the next setDays replaces the map.
    return it == days_.cend() ? nullptr : &it.value();
}

int MonthCalendar::headerHeight() const
{
    // One line of text plus 6 pixels of padding for the weekday row.
    return fontMetrics().height() + 6;
}

QRect MonthCalendar::cellRect(int index) const
{
    // Cell indexes run row by row from 0 to 41. Integer division leaves any spare pixels at the
    // right and bottom outside every cell: width 490 and height 300 with a 20-pixel header give
    // 70×46 cells, and index 9 sits in column 2, row 1, at (140, 66).
    const int top = headerHeight();
    const int w = width() / 7;
    const int h = (height() - top) / 6;
    return QRect((index % 7) * w, top + (index / 7) * h, w, h);
}

QDate MonthCalendar::dayAt(const QPoint &pos) const
{
    // A linear search of the 42 cells. A point in the header or in the spare margin matches none
    // and gives an invalid date.
    for (int i = 0; i < 42; ++i)
        if (cellRect(i).contains(pos))
            return firstShown().addDays(i);
    return {};
}

QPoint MonthCalendar::centreOf(const QDate &date) const
{
    const qint64 i = firstShown().daysTo(date);
    // Days outside the 42 shown give a null point.
    return i < 0 || i >= 42 ? QPoint() : cellRect(int(i)).center();
}

QColor MonthCalendar::colourOf(const DayAssignment &day)
{
    // The colour depends on the kind and, for special days and weekdays, on plays(); a weekday
    // falls through to the return after the switch.
    switch (day.kind) {
    case DayKind::holiday: return QColor(0xf8, 0xc8, 0xc8);
    case DayKind::special: return day.plays() ? QColor(0xff, 0xdf, 0x8a) : QColor(0xe6, 0xc8, 0xf0);
    case DayKind::weekday: break;
    }
    return day.plays() ? QColor(0xd8, 0xf0, 0xd0) : QColor(0xe8, 0xe8, 0xe8);
}

QSize MonthCalendar::minimumSizeHint() const
{
    // Seven 70-pixel columns and six 46-pixel rows under the header.
    return QSize(7 * 70, headerHeight() + 6 * 46);
}

void MonthCalendar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const int w = width() / 7;
    QFont bold = font();
    bold.setBold(true);
    for (int c = 0; c < 7; ++c) {
        p.setFont(bold);
        p.drawText(QRect(c * w, 0, w, headerHeight()), Qt::AlignCenter,
                   QStringLiteral("星期") + QString::fromUtf8(kWeekdayShort[c]));
    }
    const QDate first = firstShown();
    // The selection runs from anchor_ to hover_ and is swapped when the drag went backwards, so
    // the test below is a plain between.
    QDate selFirst = anchor_, selLast = hover_;
    if (selFirst.isValid() && selLast.isValid() && selLast < selFirst)
        std::swap(selFirst, selLast);
    QFont small = font();
    // The note font is 85% of the widget font. A font set in pixels has a pointSizeF() of -1, so
    // its pixel size is scaled instead: 14 px becomes 11 px, and the result is never below 8.
    if (font().pointSizeF() > 0)
        small.setPointSizeF(font().pointSizeF() * 0.85);
    else
        small.setPixelSize(std::max(8, font().pixelSize() * 85 / 100));
    for (int i = 0; i < 42; ++i) {
        const QDate d = first.addDays(i);
        // Each cell is inset by a pixel so that neighbouring fills leave a grid line between them.
        const QRect r = cellRect(i).adjusted(1, 1, -1, -1);
        const DayAssignment *info = dayInfo(d);
        QColor fill = info ? colourOf(*info) : palette().base().color();
        const bool inMonth = d.month() == month_.month();
        // Days of the neighbouring months are drawn lighter and with grey numbers.
        if (!inMonth)
            fill = fill.lighter(112);
        p.fillRect(r, fill);
        if (selFirst.isValid() && d >= selFirst && d <= selLast)
            p.fillRect(r, QColor(0x30, 0x70, 0xd0, 90));
        p.setPen(inMonth ? palette().text().color() : QColor(0x90, 0x90, 0x90));
        p.setFont(d == today_ ? bold : font());
        p.drawText(r.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop, QString::number(d.day()));
        if (info) {
            // The middle line shows 节假日 for a holiday, 无 for an empty timetable, and otherwise the
            // timetable name, elided to the cell width.
            const QString what = info->kind == DayKind::holiday ? QStringLiteral("节假日")
                                 : info->timetable.isEmpty()     ? kNone
                                                                 : info->timetable;
            p.setFont(font());
            p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignCenter,
                       fontMetrics().elidedText(what, Qt::ElideRight, r.width() - 8));
            if (!info->note.isEmpty()) {
                p.setFont(small);
                const QFontMetrics fm(small);
                p.drawText(r.adjusted(4, 0, -4, -2), Qt::AlignHCenter | Qt::AlignBottom,
                           fm.elidedText(info->note, Qt::ElideRight, r.width() - 8));
            }
        }
        // A dotted frame marks the keyboard's day, only while the widget has focus.
        if (d == focus_ && hasFocus()) {
            p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
            p.drawRect(r.adjusted(2, 2, -3, -3));
        }
        // Today gets a bold number and a thick frame; the band below also frames today's whole
        // week.
        if (d == today_) {
            p.setPen(QPen(QColor(0x10, 0x50, 0xc0), 3));
            p.drawRect(r.adjusted(1, 1, -2, -2));
        }
    }
    // Today's week: a frame around its row.
    if (today_.isValid()) {
        const qint64 i = first.daysTo(today_);
        if (i >= 0 && i < 42) {
            // If today is 10 days after firstShown(), it lies in row 1, and the frame runs from
            // cell 7 to cell 13.
            const int row = int(i / 7);
            const QRect band = cellRect(row * 7).united(cellRect(row * 7 + 6));
            p.setPen(QPen(QColor(0x10, 0x50, 0xc0), 2));
            // No brush, so the rectangle is only an outline and the cells' fills stay visible.
            p.setBrush(Qt::NoBrush);
            p.drawRect(band.adjusted(1, 1, -2, -2));
        }
    }
}

void MonthCalendar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Both ends start at the pressed day. A press outside the cells leaves anchor_ invalid, so the
    // move and release handlers ignore the rest of that drag.
    anchor_ = hover_ = dayAt(event->position().toPoint());
    if (anchor_.isValid())
        focus_ = anchor_;
    update();
}

void MonthCalendar::mouseMoveEvent(QMouseEvent *event)
{
    if (!anchor_.isValid())
        return;
    const QDate d = dayAt(event->position().toPoint());
    // Repaints only when the pointer reaches a new day; leaving the cells keeps the last day
    // reached.
    if (d.isValid() && d != hover_) {
        hover_ = d;
        update();
    }
}

void MonthCalendar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !anchor_.isValid())
        return;
    const QDate d = dayAt(event->position().toPoint());
    if (d.isValid())
        hover_ = d;
    // Ordered so that first <= last whatever the direction of the drag.
    const QDate a = std::min(anchor_, hover_);
    const QDate b = std::max(anchor_, hover_);
    // The drag state is cleared before the signal, so the selection highlight is gone while the
    // dialog asks.
    anchor_ = hover_ = QDate();
    update();
    Q_EMIT rangeChosen(a, b);
}

void MonthCalendar::keyPressEvent(QKeyEvent *event)
{
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -7; break;
    case Qt::Key_Down: step = 7; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Enter, Return or Space chooses the focused day on its own.
    case Qt::Key_Space: Q_EMIT rangeChosen(focus_, focus_); return;
    default: QWidget::keyPressEvent(event); return;
    }
    focus_ = focus_.addDays(step);
    // Stepping off the 42 days shown moves the grid to the month of the new focus day.
    if (focus_ < firstShown() || focus_ > lastShown())
        setMonth(focus_);
    update();
}

// ---- CalendarPanel

CalendarPanel::CalendarPanel(StoreSet &stores, QWidget *parent)
    : QGroupBox(QStringLiteral("日历（特殊日和节假日，拖动选择多天）"), parent),
      stores_(stores)
{
    setObjectName(QStringLiteral("calendarGroup"));
    calendar = new MonthCalendar(this);
    monthLabel = new QLabel(this);
    monthLabel->setObjectName(QStringLiteral("calendarMonth"));
    QFont f = monthLabel->font();
    f.setBold(true);
    monthLabel->setFont(f);
    // Each button gets an object name for lookup and its own text as its accessible name.
    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(text);
        return b;
    };
    prevMonthButton = button("prevMonthButton", QStringLiteral("上月"));
    nextMonthButton = button("nextMonthButton", QStringLiteral("下月"));
    thisMonthButton = button("thisMonthButton", QStringLiteral("本月"));
    importButton = button("importCalendarButton", QStringLiteral("从日历文件导入..."));

    auto *top = new QHBoxLayout;
    top->addWidget(prevMonthButton);
    top->addWidget(monthLabel);
    top->addWidget(nextMonthButton);
    top->addWidget(thisMonthButton);
    top->addStretch(1);
    struct Legend
    {
        DayKind kind;
        const char *timetable;
        const char *text;
    };
    // Each swatch is coloured by colourOf on a sample day built from its kind and timetable, so
    // the legend shows the same colours as the grid.
    for (const Legend &l : {Legend{DayKind::weekday, "x", "按星期"}, Legend{DayKind::weekday, "无", "按星期，不播放"},
                            Legend{DayKind::holiday, "", "节假日"}, Legend{DayKind::special, "x", "特殊日"},
                            Legend{DayKind::special, "无", "特殊日，不播放"}}) {
        DayAssignment sample;
        sample.kind = l.kind;
        sample.timetable = QString::fromUtf8(l.timetable);
        auto *swatch = new QLabel(QString::fromUtf8(l.text), this);
        swatch->setAutoFillBackground(true);
        QPalette pal = swatch->palette();
        pal.setColor(QPalette::Window, MonthCalendar::colourOf(sample));
        swatch->setPalette(pal);
        swatch->setContentsMargins(6, 2, 6, 2);
        top->addWidget(swatch);
    }
    top->addSpacing(12);
    top->addWidget(importButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(calendar, 1);

    connect(prevMonthButton, &QPushButton::clicked, this, [this] { showMonth(calendar->month().addMonths(-1)); });
    connect(nextMonthButton, &QPushButton::clicked, this, [this] { showMonth(calendar->month().addMonths(1)); });
    // The current month is taken from appClock(), the same clock refresh() uses for today.
    connect(thisMonthButton, &QPushButton::clicked, this, [this] { showMonth(appClock().now().date()); });
    connect(calendar, &MonthCalendar::rangeChosen, this, &CalendarPanel::chosen);
    connect(importButton, &QPushButton::clicked, this, [this] {
        // setImportOpener can replace the opener; an empty one makes the button do nothing.
        if (openImport_)
            openImport_();
    });
    // Any change to the calendar or to the weekly timetables reloads the days shown.
    connect(&stores_.calendar, &CalendarStore::changed, this, &CalendarPanel::refresh);
    connect(&stores_.week, &WeekStore::changed, this, &CalendarPanel::refresh);

    // The default chooser reads the timetable names afresh each time. If the read fails, it logs
    // and the dialog offers only 无. The current assignment of the first chosen day seeds the
    // dialog.
    chooseSetting_ = [this](const QDate &first, const QDate &last) -> std::optional<DaySetting> {
        QStringList names;
        try {
            names = stores_.timetables.timetableNames();
        } catch (const DbError &e) {
            qCWarning(lcDb).noquote() << QStringLiteral("timetable names not read: %1").arg(e.text());
        }
        DaySettingDialog dialog(first, last, names, calendar->dayInfo(first), window());
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.setting();
    };
    openImport_ = [this] {
        // Modal: it blocks until closed and works on the same stores.
        CalendarImportDialog dialog(stores_, window());
        dialog.exec();
    };
    // The days are read by the tab's load(), once the database is open.
    const QDate today = appClock().now().date();
    // Only the month is set here; the days stay empty until refresh().
    calendar->setMonth(today);
    monthLabel->setText(QStringLiteral("%1年%2月").arg(today.year()).arg(today.month()));
}

void CalendarPanel::setSettingChooser(std::function<std::optional<DaySetting>(const QDate &, const QDate &)> chooser)
{
    chooseSetting_ = std::move(chooser);
}

void CalendarPanel::setImportOpener(std::function<void()> opener)
{
    openImport_ = std::move(opener);
}

void CalendarPanel::showMonth(const QDate &month)
{
    calendar->setMonth(month);
    // After setting the month label, refresh reads the new 42 days, because days_ still holds
    // those of the old range.
    monthLabel->setText(QStringLiteral("%1年%2月").arg(month.year()).arg(month.month()));
    refresh();
}

void CalendarPanel::refresh()
{
    // Today is read again on every refresh, so the today frame follows the clock whenever a
    // refresh happens.
    calendar->setToday(appClock().now().date());
    QHash<QDate, DayAssignment> days;
    try {
        const QDate first = calendar->firstShown();
        // One read of the rules for the whole shown range, then dayOf for each of the 42 days.
        const CalendarRules rules = stores_.calendar.rules(first, calendar->lastShown());
        for (QDate d = first; d <= calendar->lastShown(); d = d.addDays(1))
            days.insert(d, rules.dayOf(d));
    } catch (const DbError &e) {
        qCWarning(lcDb).noquote() << QStringLiteral("calendar not read: %1").arg(e.text());
    }
    calendar->setDays(std::move(days));
}

void CalendarPanel::chosen(const QDate &first, const QDate &last)
{
    // A missing chooser or a cancelled dialog gives no value, and then nothing is written.
    const std::optional<DaySetting> setting = chooseSetting_ ? chooseSetting_(first, last) : std::nullopt;
    if (setting)
        applySetting(first, last, *setting);
}

void CalendarPanel::applySetting(const QDate &first, const QDate &last, const DaySetting &setting)
{
    try {
        // Clear goes to clearRange; the other kinds write one range covering first to last.
        if (setting.kind == DaySetting::Kind::clear) {
            stores_.calendar.clearRange(first, last);
        } else {
            CalendarRange r;
            r.first = first;
            r.last = last;
            r.kind = setting.kind == DaySetting::Kind::special ? DayKind::special : DayKind::holiday;
            // A special day with no timetable is stored as 无; a holiday stores an empty timetable.
            r.sjmc = r.kind == DayKind::special ? (setting.timetable.isEmpty() ? kNone : setting.timetable) : QString();
            r.note = setting.note;
            stores_.calendar.setRange(r);
        }
        qCInfo(lcDb).noquote() << QStringLiteral("calendar: %1 to %2 set").arg(dayText(first), dayText(last));
    } catch (const DbError &e) {
        qCWarning(lcDb).noquote() << QStringLiteral("calendar not saved: %1").arg(e.text());
        // The failure is logged with the technical text and shown to the user with userText();
        // nothing is retried.
        MessageBox::information(this, QStringLiteral("数据库操作失败：%1").arg(e.userText()));
    }
}
