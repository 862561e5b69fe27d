// The month calendar of the tab "时间表设置" and the calendar import dialog, driven as a user
// would: a drag over days sets them, a click clears one out of a range, the view shows each
// day's timetable and reason; the import previews without writing and writes on "导入" only.

#include "db/dbhouse.h"
#include "db/stores.h"
#include "editors/calendar_import_dialog.h"
#include "editors/month_calendar.h"
#include "editors/weekly_assignment.h"
#include "support/program_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <memory>

namespace {

// The directory comes from the CALENDAR_FIXTURES macro set by the build; the import test reads its
// .ics files from there.
const QString kFixtures = QStringLiteral(CALENDAR_FIXTURES);

// Sunday 13 December 2026; weekdays play "A-week".
class MonthCalendarTest : public ProgramTest
{
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The clock is fixed at 09:00 on Sunday 13 December 2026, so the tab opens on December
        // 2026, which the month label check and the later step to the next month depend on.
        clock.set(QDateTime(QDate(2026, 12, 13), QTime(9, 0)));
        // Two timetables exist, and only Monday to Friday (xq1 to xq5) get A-week; Exam is there
        // so the chooser below can set it as a special day.
        exec(QStringLiteral("insert into b_sjb(sjmc,jmmc,kssj,jssj) values('A-week','bell','08:00:00','08:01:00')"));
        exec(QStringLiteral("insert into b_sjb(sjmc,jmmc,kssj,jssj) values('Exam','bell','09:00:00','09:01:00')"));
        exec(QStringLiteral("update x_sjbsz set xq1='A-week',xq2='A-week',xq3='A-week',xq4='A-week',xq5='A-week'"));
        stores = std::make_unique<StoreSet>(dbhouse());
    }
    void TearDown() override
    {
        // The tab was handed *stores when it was built, so it is destroyed before the stores.
        tab.reset();
        stores.reset();
        ProgramTest::TearDown();
    }

    // Each row of x_rlb is one saved day setting, so the count shows what a gesture wrote.
    int calendarRows() { return scalar(QStringLiteral("select count(*) from x_rlb")).toInt(); }

    std::unique_ptr<StoreSet> stores;
    std::unique_ptr<WeeklyAssignmentTab> tab;
};

TEST_F(MonthCalendarTest, DraggingOverAWeekSetsItAndAClickClearsOneDayOutOfIt)
{
    tab = std::make_unique<WeeklyAssignmentTab>(*stores);
    // The tab is sized and shown so that centreOf gives points that the synthetic mouse events
    // land on; load then fills the calendar from the stores.
    tab->resize(1000, 800);
    tab->show();
    tab->load();
    CalendarPanel *panel = tab->calendarPanel;
    MonthCalendar *cal = panel->calendar;
    EXPECT_EQ(panel->monthLabel->text(), QStringLiteral("2026年12月"));
    std::optional<DaySetting> answer = DaySetting{DaySetting::Kind::special, QStringLiteral("Exam"),
                                                  QStringLiteral("期末考试")};
    QList<QPair<QDate, QDate>> asked;
    // The chooser stands in for the question to the user. It records each date range it is asked
    // about and returns answer; an empty optional acts as the question being closed.
    panel->setSettingChooser([&](const QDate &a, const QDate &b) {
        asked.append({a, b});
        return answer;
    });

    // Monday 21 to Friday 25 December, dragged right to left.
    QTest::mousePress(cal, Qt::LeftButton, {}, cal->centreOf(QDate(2026, 12, 25)));
    QTest::mouseMove(cal, cal->centreOf(QDate(2026, 12, 23)));
    QTest::mouseMove(cal, cal->centreOf(QDate(2026, 12, 21)));
    QTest::mouseRelease(cal, Qt::LeftButton, {}, cal->centreOf(QDate(2026, 12, 21)));
    // Pressing on the 25th and releasing on the 21st asks once, with the range in date order.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first(), qMakePair(QDate(2026, 12, 21), QDate(2026, 12, 25)));
    for (const QDate d : {QDate(2026, 12, 21), QDate(2026, 12, 25)}) {
        const DayAssignment *info = cal->dayInfo(d);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->kind, DayKind::special);
        EXPECT_EQ(info->timetable, QStringLiteral("Exam"));
        EXPECT_EQ(info->note, QStringLiteral("期末考试"));
    }
    // Monday the 28th lay outside the drag and keeps its weekday timetable.
    EXPECT_EQ(cal->dayInfo(QDate(2026, 12, 28))->timetable, QStringLiteral("A-week"));
    EXPECT_NE(MonthCalendar::colourOf(*cal->dayInfo(QDate(2026, 12, 21))),
              MonthCalendar::colourOf(*cal->dayInfo(QDate(2026, 12, 28))));

    // A click on Wednesday takes it back to its weekday; the days around it stay.
    answer = DaySetting{DaySetting::Kind::clear, {}, {}};
    // A click presses and releases on one day, so the range asked about is that day alone.
    QTest::mouseClick(cal, Qt::LeftButton, {}, cal->centreOf(QDate(2026, 12, 23)));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.last(), qMakePair(QDate(2026, 12, 23), QDate(2026, 12, 23)));
    EXPECT_EQ(cal->dayInfo(QDate(2026, 12, 23))->kind, DayKind::weekday);
    EXPECT_EQ(cal->dayInfo(QDate(2026, 12, 22))->kind, DayKind::special);
    EXPECT_EQ(cal->dayInfo(QDate(2026, 12, 24))->kind, DayKind::special);
    // The four special days left (21, 22, 24 and 25) give two rows, one run on each side of the
    // cleared 23rd.
    EXPECT_EQ(calendarRows(), 2);

    // Closing the question writes nothing.
    answer.reset();
    // The chooser now returns nothing for the 28th, so no row is written.
    QTest::mouseClick(cal, Qt::LeftButton, {}, cal->centreOf(QDate(2026, 12, 28)));
    EXPECT_EQ(calendarRows(), 2);

    QTest::mouseClick(panel->nextMonthButton, Qt::LeftButton);
    EXPECT_EQ(panel->monthLabel->text(), QStringLiteral("2027年1月"));
    // 1 January 2027 is a Friday, so the six-week grid starts on Monday 28 December.
    EXPECT_EQ(cal->firstShown(), QDate(2026, 12, 28)) << "six weeks from the Monday on or before the 1st";
}

TEST_F(MonthCalendarTest, TheImportDialogPreviewsWithoutWritingAndOnlyImportWrites)
{
    CalendarImportDialog dialog(*stores);
    // A file that fails to parse puts the line of the error into the summary and leaves the import
    // button disabled.
    dialog.fileEdit->setText(kFixtures + QStringLiteral("/bad_date.ics"));
    dialog.updatePreview();
    EXPECT_TRUE(dialog.summaryLabel->text().contains(QStringLiteral("第8行"))) << qPrintable(dialog.summaryLabel->text());
    EXPECT_FALSE(dialog.importButton->isEnabled());

    dialog.fileEdit->setText(kFixtures + QStringLiteral("/timed.ics"));
    // No updatePreview call follows the change of file, yet the table is filled, so the edit or
    // the new rule refreshes the preview. The rule maps 考试 to the Exam timetable.
    dialog.addRule(QStringLiteral("考试"), QStringLiteral("Exam"));
    EXPECT_EQ(dialog.previewTable->rowCount(), 6);
    EXPECT_EQ(dialog.previewTable->item(1, 3)->text(), QStringLiteral("特殊日：Exam（期末考试）"));
    EXPECT_EQ(dialog.previewTable->item(1, 2)->text().left(6), QStringLiteral("A-week"));
    EXPECT_TRUE(dialog.importButton->isEnabled());
    EXPECT_EQ(calendarRows(), 0) << "the preview writes nothing";

    // Before this click no rows exist; after it there are five, a success box has been shown and
    // the dialog has been accepted.
    QTest::mouseClick(dialog.importButton, Qt::LeftButton);
    EXPECT_EQ(calendarRows(), 5);
    ASSERT_FALSE(boxes.shown.isEmpty());
    EXPECT_TRUE(boxes.shown.last().startsWith(QStringLiteral("导入成功！"))) << qPrintable(boxes.shown.last());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
