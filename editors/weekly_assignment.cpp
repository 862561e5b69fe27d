/*
 * Builds the weekly assignment tab: seven weekday lists that pick a timetable or "无", a holiday
 * list with a date entry, and a calendar panel below. load() fills the weekday lists from the
 * timetable store and the weekly choices, opens the holiday grid and refreshes the calendar panel;
 * saving needs a choice in every list. Holidays are typed or taken from a replaceable date
 * chooser, parsed by parseHolidayText and stored either as a date or as a date with a time. After
 * each holiday change the grid and calendar panel are reloaded here, and changes in the calendar
 * store reload the holiday grid as well. Database errors are logged and shown.
 */
#include "editors/weekly_assignment.h"
#include "core/named_widget.h"

#include "core/clock.h"
#include "core/message_box.h"
#include "core/settings.h"
#include "core/time_helpers.h"
#include "db/db_grid.h"
#include "db/rows_model.h"
#include "db/stores.h"
#include "editors/date_picker.h"
#include "editors/month_calendar.h"

#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Appended after the timetable names in every weekday list; by the group's title, choosing it
// means nothing plays that day.
const QString noTimetable = QStringLiteral("无");

// Monday first: index i names lists_[i] and entry i of the stored weekly list, so both are read
// and saved in this order.
const std::array<QString, 7> weekdayNames = {
    QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"), QStringLiteral("星期四"),
    QStringLiteral("星期五"), QStringLiteral("星期六"), QStringLiteral("星期日"),
};

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text = {})
{
    return named(new QLabel(text, parent), name);
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text, const QString &accessible)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(accessible);
    return b;
}

// A label for hints, set apart in bold blue and wrapped to the group's width.
QLabel *makeHint(QWidget *parent, const char *name, const QString &text)
{
    QLabel *l = makeLabel(parent, name, text);
    l->setWordWrap(true);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    l->setPalette(p);
    return l;
}

// Shows a message and writes it to the log.
void tell(QWidget *parent, const QString &text)
{
    qInfo().noquote() << QStringLiteral("chimecast: weekly assignment:") << text;
    MessageBox::information(parent, text);
}

// Logs the store's text as a warning and shows it after the prefix "数据库操作失败：".
void tellDbError(QWidget *parent, const DbError &e)
{
    qWarning().noquote() << QStringLiteral("chimecast: weekly assignment: database error:") << e.text();
    MessageBox::information(parent, QStringLiteral("数据库操作失败：%1").arg(e.text()));
}

} // namespace

// Accepts four year digits, a one- or two-digit month and day, then optionally hours and minutes
// with optional seconds, spaces allowed around the whole text. Day 30 of month 2 fails the QDate
// check and an hour of 25 fails the QTime check, both giving an invalid QDateTime. A date alone
// gives midnight; *hasTime is reset first and becomes true only once a valid time part was read.
QDateTime parseHolidayText(const QString &text, bool *hasTime)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?\s*$)"));
    if (hasTime)
        *hasTime = false;
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid())
        return {};
    if (m.captured(4).isEmpty())
        return QDateTime(date, QTime(0, 0));
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    if (!time.isValid())
        return {};
    if (hasTime)
        *hasTime = true;
    return QDateTime(date, time);
}

WeeklyAssignmentTab::WeeklyAssignmentTab(StoreSet &stores, QWidget *parent)
    : QWidget(parent),
      stores_(stores),
      holidays_(new RowsModel({{QStringLiteral("rq"), QStringLiteral("不播放日期(节假日)")}}, this))
{
    setObjectName(QStringLiteral("WeeklyAssignmentTab"));

    weeklyGroup = new QGroupBox(QStringLiteral("设备每天播放的时间表(把时间表设置为无则不播放)"), this);
    weeklyGroup->setObjectName(QStringLiteral("weeklyGroup"));
    Label6 = makeLabel(weeklyGroup, "Label6");
    Label7 = makeLabel(weeklyGroup, "Label7");
    Label8 = makeLabel(weeklyGroup, "Label8");
    Label9 = makeLabel(weeklyGroup, "Label9");
    Label10 = makeLabel(weeklyGroup, "Label10");
    Label11 = makeLabel(weeklyGroup, "Label11");
    Label12 = makeLabel(weeklyGroup, "Label12");
    // Label6 to Label12 take the weekday names in Monday-first order; cbxq1 to cbxq7 below are the
    // same boxes as lists_[0] to lists_[6].
    const std::array<QLabel *, 7> labels = {Label6, Label7, Label8, Label9, Label10, Label11, Label12};
    auto *grid = new QGridLayout;
    for (int i = 0; i < 7; ++i) {
        auto *list = new QComboBox(weeklyGroup);
        list->setObjectName(QStringLiteral("cbxq%1").arg(i + 1));
        list->setEditable(false);
        list->setMaxVisibleItems(30);
        list->setMinimumWidth(220);
        labels[size_t(i)]->setText(weekdayNames[size_t(i)]);
        labels[size_t(i)]->setBuddy(list);
        list->setAccessibleName(weekdayNames[size_t(i)]);
        lists_[size_t(i)] = list;
        grid->addWidget(labels[size_t(i)], i, 0);
        grid->addWidget(list, i, 1);
    }
    cbxq1 = lists_[0];
    cbxq2 = lists_[1];
    cbxq3 = lists_[2];
    cbxq4 = lists_[3];
    cbxq5 = lists_[4];
    cbxq6 = lists_[5];
    cbxq7 = lists_[6];
    BitBtn22 = makeButton(weeklyGroup, "BitBtn22", QStringLiteral("保存"), QStringLiteral("保存每天播放的时间表"));
    grid->addWidget(BitBtn22, 7, 1, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    Label28 = makeHint(weeklyGroup, "Label28", QStringLiteral("提示：设置好每天播放时间表后，点上面的保存按钮！"));
    auto *upper = new QVBoxLayout(weeklyGroup);
    upper->addLayout(grid);
    upper->addWidget(Label28);
    upper->addStretch();

    holidayGroup = new QGroupBox(QStringLiteral("下列日期不播放(节假日)"), this);
    holidayGroup->setObjectName(QStringLiteral("holidayGroup"));
    Label13 = makeLabel(holidayGroup, "Label13", QStringLiteral("选择日期"));
    Edit3 = new QLineEdit(holidayGroup);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit3->setPlaceholderText(QStringLiteral("yyyy-MM-dd"));
    Label13->setBuddy(Edit3);
    Edit3->setAccessibleName(QStringLiteral("选择日期"));
    // Focus on Edit3 shows the ">>>" button, which is hidden again after a date was picked or the
    // picker was closed.
    Edit3->installEventFilter(this);
    BitBtn23 = makeButton(holidayGroup, "BitBtn23", QStringLiteral(">>>"), QStringLiteral("打开日期选择"));
    BitBtn23->setFixedWidth(40);
    BitBtn23->hide();
    DBGrid3 = new QTableView(holidayGroup);
    DBGrid3->setObjectName(QStringLiteral("DBGrid3"));
    DBGrid3->setAccessibleName(QStringLiteral("不播放日期(节假日)"));
    DBGrid3->verticalHeader()->hide();
    DBGrid3->setMinimumWidth(330);
    bindGrid(DBGrid3, holidays_, {{QStringLiteral("rq"), 308}});
    BitBtn24 = makeButton(holidayGroup, "BitBtn24", QStringLiteral("保存"), QStringLiteral("保存节假日"));
    BitBtn25 = makeButton(holidayGroup, "BitBtn25", QStringLiteral("删除"), QStringLiteral("删除节假日"));
    Label17 = makeHint(holidayGroup, "Label17",
                       QStringLiteral("提示：时间表、每周设置和节假日保存后立即生效，今天的节目随之更新！"));
    auto *entry = new QHBoxLayout;
    entry->addWidget(Label13);
    entry->addWidget(Edit3);
    entry->addWidget(BitBtn23);
    entry->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn24);
    buttons->addWidget(BitBtn25);
    buttons->addStretch();
    auto *lower = new QVBoxLayout(holidayGroup);
    lower->addLayout(entry);
    lower->addWidget(DBGrid3, 1);
    lower->addLayout(buttons);
    lower->addWidget(Label17);

    calendarPanel = new CalendarPanel(stores_, this);

    auto *groups = new QHBoxLayout;
    groups->addWidget(weeklyGroup, 2);
    groups->addWidget(holidayGroup, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(groups, 2);
    layout->addWidget(calendarPanel, 3);

    // Clearing days on the calendar takes single holidays off too.
    connect(&stores_.calendar, &CalendarStore::changed, this, [this] {
        try {
            // The exception is caught inside the slot because a database error must not leave the
            // signal's emitter.
            openHolidays();
        } catch (const DbError &e) {
            tellDbError(this, e);
        }
    });
    connect(BitBtn22, &QPushButton::clicked, this, [this] { BitBtn22Click(); });
    connect(BitBtn23, &QPushButton::clicked, this, [this] { BitBtn23Click(); });
    connect(BitBtn24, &QPushButton::clicked, this, [this] { BitBtn24Click(); });
    connect(BitBtn25, &QPushButton::clicked, this, [this] { BitBtn25Click(); });

    // The default chooser runs TBrDateForm modally on the top window; cancelling gives no date.
    // setDateChooser replaces it, for example with a function that returns a fixed date.
    chooseDate_ = [this]() -> std::optional<QDate> {
        TBrDateForm picker(window());
        if (picker.exec() != QDialog::Accepted)
            return std::nullopt;
        return picker.date();
    };
}

void WeeklyAssignmentTab::setDateChooser(std::function<std::optional<QDate>()> chooser)
{
    chooseDate_ = std::move(chooser);
}

bool WeeklyAssignmentTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit3 && event->type() == QEvent::FocusIn)
        Edit3Enter();
    // The event is passed on unchanged, so Edit3 still receives its focus.
    return QWidget::eventFilter(watched, event);
}

void WeeklyAssignmentTab::load()
{
    try {
        QStringList names = stores_.timetables.timetableNames();
        names.append(noTimetable);
        for (QComboBox *list : lists_) {
            list->clear();
            list->addItems(names);
            // Every list starts with no selection; a stored name is then matched exactly. A name
            // no longer among the timetables, or a stored list shorter than seven, leaves that day
            // empty, so BitBtn22Click refuses to save until a choice is made.
            list->setCurrentIndex(-1);
        }
        const QStringList stored = stores_.week.weekly();
        for (int i = 0; i < 7 && i < stored.size(); ++i) {
            const int index = lists_[size_t(i)]->findText(stored[i], Qt::MatchExactly);
            lists_[size_t(i)]->setCurrentIndex(index);
            if (index < 0)
                qInfo().noquote() << QStringLiteral("chimecast: weekly assignment: %1 names \"%2\", which no "
                                                    "longer exists")
                                         .arg(weekdayNames[size_t(i)], stored[i]);
        }
        openHolidays();
        calendarPanel->refresh();
    } catch (const DbError &e) {
        // A database error at any step stops the rest of the load; the lists already filled keep
        // their contents.
        tellDbError(this, e);
    }
}

void WeeklyAssignmentTab::openHolidays()
{
    QList<QVariantList> rows;
    QList<int> keys;
    // Rows are keyed by the holiday's iid, so deletion goes by key rather than by the shown text.
    for (const Holiday &h : stores_.week.holidays()) {
        rows.append({h.rq});
        keys.append(h.iid);
    }
    holidays_->setRows(std::move(rows), std::move(keys));
    if (holidays_->rowCount() > 0)
        DBGrid3->setCurrentIndex(holidays_->index(0, 0));
}

void WeeklyAssignmentTab::BitBtn22Click()
{
    for (size_t i = 0; i < lists_.size(); ++i) {
        // The first weekday without a choice is reported and focused, and nothing is saved;
        // otherwise the seven texts are saved in Monday-first order.
        if (lists_[i]->currentIndex() < 0) {
            tell(this, weekdayNames[i] + QStringLiteral("不能为空！"));
            lists_[i]->setFocus();
            return;
        }
    }
    QStringList week;
    for (QComboBox *list : lists_)
        week.append(list->currentText());
    try {
        stores_.week.saveWeekly(week);
    } catch (const DbError &e) {
        tellDbError(this, e);
        return;
    }
    tell(this, QStringLiteral("数据保存成功！"));
}

void WeeklyAssignmentTab::Edit3Enter()
{
    BitBtn23->show();
}

void WeeklyAssignmentTab::BitBtn23Click()
{
    // An empty chooser behaves like a cancel; an invalid date leaves Edit3's text as it was, and
    // the button is hidden either way.
    const std::optional<QDate> chosen = chooseDate_ ? chooseDate_() : std::nullopt;
    if (chosen && chosen->isValid())
        Edit3->setText(settingsDateText(*chosen));
    BitBtn23->hide();
}

void WeeklyAssignmentTab::BitBtn24Click()
{
    const QString text = Edit3->text();
    // Whitespace alone counts as empty; text that parseHolidayText rejects is reported as a wrong
    // format and is not stored.
    if (text.trimmed().isEmpty()) {
        tell(this, QStringLiteral("日期不能为空！"));
        return;
    }
    bool hasTime = false;
    const QDateTime when = parseHolidayText(text, &hasTime);
    if (!when.isValid()) {
        tell(this, QStringLiteral("日期格式不对！"));
        return;
    }
    try {
        // A date alone is stored as a date, as the holiday check and the grid read it.
        stores_.week.addHoliday(hasTime ? QVariant(when) : QVariant(when.date()));
        qInfo().noquote() << QStringLiteral("chimecast: holiday added:") << text.trimmed();
        openHolidays();
        calendarPanel->refresh();
    } catch (const DbError &e) {
        tellDbError(this, e);
    }
}

void WeeklyAssignmentTab::BitBtn25Click()
{
    if (holidays_->rowCount() == 0)
        return;
    // With no current row (row -1), the first holiday is the one deleted; the iid is read before
    // deleting so the grid can be reloaded afterwards.
    const int row = std::max(DBGrid3->currentIndex().row(), 0);
    if (!MessageBox::askYesNo(this, QStringLiteral("询问"), QStringLiteral("您确定要删除选择了的这条记录吗？")))
        return;
    try {
        const int iid = holidays_->key(row);
        stores_.week.deleteHoliday(iid);
        qInfo().noquote() << QStringLiteral("chimecast: holiday deleted: iid") << iid;
        openHolidays();
        calendarPanel->refresh();
    } catch (const DbError &e) {
        tellDbError(this, e);
    }
}
