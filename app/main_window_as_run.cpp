#include "app/main_window_as_run.h"

#include "app/main_window.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "db/as_run_log.h"
#include "db/dbhouse.h"
#include "scheduler/box_watch.h"
#include "scheduler/main_player_adapter.h"
#include "scheduler/sleep_watch.h"
#include "scheduler/tomorrow_check.h"
#include "windows/as_run_log_window.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace {

// Tomorrow's check over the program's database, its problems written to the log; the box's
// clock and disk as the watch last found them.
void runTomorrowCheck(FolderScanner &scanner, const BoxWatch *box)
{
    if (!dbhouse().isOpen())
        return;
    const QDateTime now = appClock().now();
    try {
        CheckProbes probes;
        probes.scanner = &scanner;
        if (box) {
            probes.clockProblem = [box] { return box->clockProblemNow(); };
            probes.diskProblem = [box] { return box->diskProblemNow(); };
        }
        // The day as this player would resolve it: from its own file.
        LocalSource local(dbhouse().connectionName());
        const DayCheck check = checkDay(local, now.date().addDays(1), probes);
        logDayCheck(asRunLog(), check, now);
        qCInfo(lcScheduler).noquote() << QStringLiteral("tomorrow's check: %1 programmes, %2 problems, %3 ms")
                                             .arg(check.programmes)
                                             .arg(check.problems.size())
                                             .arg(check.elapsedMs);
    } catch (const std::exception &e) {
        qCWarning(lcScheduler).noquote()
            << QStringLiteral("tomorrow's check failed: %1").arg(QString::fromUtf8(e.what()));
    }
}

const QString kSeenFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The red line under the first tab's header: the last problem of today the user has not
// seen, kept until the log is opened, also across a restart (the moment the log was last
// opened is kept in the settings file).
class ProblemLine : public QObject
{
public:
    ProblemLine(QLabel *label, QWidget *mainWindow)
        : QObject(label),
          label_(label)
    {
        // The database opens with the main window's first show: the line is rebuilt then
        // (at once when it is already open).
        if (dbhouse().isOpen())
            restore();
        else
            mainWindow->installEventFilter(this);
    }

    void show(const AsRunRecord &r)
    {
        if (r.at.date() != appClock().now().date())
            return;
        QString text;
        if (r.event == AsRunEvent::missed) {
            missed_ += 1;
            text = QStringLiteral("已错过%1个节目，最近一个：%2 %3（%4）").arg(missed_).arg(r.kssj, r.jmmc, r.reason);
        } else {
            text = QStringLiteral("%1 %2 %3：%4")
                       .arg(r.at.time().toString(QStringLiteral("H:mm:ss")), r.jmmc.isEmpty() ? r.event : r.jmmc,
                            r.event, r.reason);
        }
        label_->setText(text + QStringLiteral("（右键菜单“播放记录”查看详情）"));
        label_->show();
    }

    // The user opened the log: the line goes, and so it stays after a restart.
    void seen()
    {
        missed_ = 0;
        label_->hide();
        TGlobal &s = appSettings();
        s.strlogseen = appClock().now().toString(kSeenFormat);
        QString error;
        if (!s.SaveSettings(&error))
            qCWarning(lcApp).noquote() << QStringLiteral("the moment the log was opened is not saved: %1").arg(error);
    }

    // Today's problems written since the log was last opened, as they were shown.
    void restore()
    {
        restored_ = true;
        const QDateTime seenAt = QDateTime::fromString(appSettings().strlogseen, kSeenFormat);
        try {
            for (const AsRunRecord &r : asRunLog().day(appClock().now().date(), true)) {
                if (!seenAt.isValid() || r.at >= seenAt)
                    show(r);
            }
        } catch (const std::exception &e) {
            qCWarning(lcApp).noquote()
                << QStringLiteral("today's problems not read: %1").arg(QString::fromUtf8(e.what()));
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !restored_) {
            watched->removeEventFilter(this);
            // After the show's start-up sequence has opened the database.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!restored_ && dbhouse().isOpen())
                        restore();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel *label_;
    int missed_ = 0;
    bool restored_ = false;
};

} // namespace

AsRunLogWindow *installAsRunLog(TForm1 &main)
{
    // The line under the header: the last problem of today, in red.
    auto *line = new QLabel(main.TabSheet1);
    line->setObjectName(QStringLiteral("lbfrz"));
    line->setAccessibleName(QStringLiteral("最近的播放问题"));
    line->setStyleSheet(QStringLiteral("color: #c00000;"));
    line->hide();
    if (auto *layout = qobject_cast<QVBoxLayout *>(main.TabSheet1->layout()))
        layout->insertWidget(1, line);

    // The box itself: its clock and the disk of the program folder, on the first tab and in
    // tomorrow's check.
    auto *box = new BoxWatch(programFolder(), new ClockSyncWatch(QDBusConnection::systemBus(), &main), &main);
    QObject::connect(box, &BoxWatch::notice, &main, &TForm1::showCoreNotice);
    box->start();

    auto scanner = std::make_shared<MediaFolderScanner>();
    AsRunLogWindow::Context context;
    context.log = &asRunLog();
    context.today = [] { return appClock().now().date(); };
    context.runTomorrowCheck = [scanner, box] { runTomorrowCheck(*scanner, box); };
    auto *window = new AsRunLogWindow(context, &main);

    auto *fromGrid = new QAction(QStringLiteral("播放记录"), &main);
    fromGrid->setObjectName(QStringLiteral("NAsRunLog1"));
    // After the overrides, before hiding and leaving.
    main.PopupMenu1->insertAction(main.N13, fromGrid);
    auto *fromTray = new QAction(QStringLiteral("播放记录"), &main);
    fromTray->setObjectName(QStringLiteral("NAsRunLog2"));
    main.PopupMenu2->insertAction(main.N7, fromTray);
    QObject::connect(fromGrid, &QAction::triggered, window, &AsRunLogWindow::open);
    QObject::connect(fromTray, &QAction::triggered, window, &AsRunLogWindow::open);

    auto *problems = new ProblemLine(line, &main);
    QObject::connect(window, &AsRunLogWindow::opened, problems, [problems] { problems->seen(); });
    QObject::connect(&asRunLog(), &AsRunLog::problemWritten, problems,
                     [problems](const AsRunRecord &r) { problems->show(r); });

    main.DBGrid4->setItemDelegate(new FailedRowDelegate(main.DBGrid4));

    auto *evening = new EveningCheck([] { return appClock().now(); }, [] { return appSettings().strchecktime; },
                                     [scanner, box] { runTomorrowCheck(*scanner, box); }, &main);
    evening->timer().start();
    new SleepWatch(&main);
    return window;
}
