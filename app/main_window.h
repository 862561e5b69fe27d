#pragma once
// TForm1, the main window "Bellwright": the page control with its seven tabs, today's
// date, clock and timetable on the first tab, the pop-up menus, the notification-area icon,
// and the owner of the bell core (its one owner). Closing it ends the program.
//
// The controls are public members whose names are also their objectName; app/ fills the
// tabs with the player and the editors and hands each what it needs.
//
// Error convention of the window layers (app/, editors/, windows/, recorder/): a handler
// catches what the layers below report (DbError, a false with a reason), tells the user in a
// message box or a notice in plain Chinese, writes it to the log, and leaves what the user
// typed where it was; nothing is thrown out of a slot.

#include <QDateTime>
#include <QHash>
#include <QMainWindow>

#include <functional>
#include <memory>

class BellCore;
class BellCoreThread;
class ServiceNotifier;
struct BellCoreConfig;
class TodayPlanModel;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class ServerProbe;
class QTableView;
class QTimer;
class TTrayNotifyIcon;

class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    QTabWidget *pg1;
    QWidget *TabSheet1; // "今日播放时间表": header, today's grid, the player on the right
    QWidget *TabSheet7; // "时间表编辑"
    QWidget *TabSheet2; // "歌曲列表编辑"
    QWidget *TabSheet3; // "时间表设置"
    QWidget *TabSheet4; // "系统设置"
    QWidget *TabSheet5; // "手工乐曲播放"
    QWidget *TabSheet6; // "帮助"

    QLabel *lrq;           // today's date and weekday
    QLabel *lsj;           // the clock
    QLabel *Label14;       // "今天播放时间表:"
    QLabel *lsjb;          // name of today's timetable, as timetableName() gives it
    QLabel *ljrts;         // holiday notice
    QLabel *lfwqts;        // notice: today's timetable came from the local backup (server unreachable)
    QLabel *coreNotices;   // what the bell core says is wrong or changed (database writes, today's plan)
    QLabel *Label27;       // tip about the grid's pop-up menu
    QPushButton *BitBtn31; // "手工重导入时间表": re-resolve today's timetable on request
    QPushButton *BitBtn27; // hidden: resolve today's timetable (BitBtn27Click)
    QPushButton *BitBtn26; // hidden: fill the play list with the current programme
    QTableView *DBGrid4;   // today's timetable: the bell core's plan through todayModel
    TodayPlanModel *todayModel;
    QWidget *playerPanel; // right-hand side of the first tab, filled by the main player

    QMenu *PopupMenu1; // pop-up menu of the grid and the player
    QAction *N3;       // "手动播放此节目"
    QAction *N21;      // "停止手动播放节目"
    QAction *N20;
    QAction *N23; // "人工插播音乐"
    QAction *N22;
    QAction *N25; // "停止自动播放"
    QAction *N13;
    QAction *N5; // "隐藏主界面到右下角"
    QAction *N4;
    QAction *N14; // "退出"

    QMenu *PopupMenu2;  // the notification-area icon's menu
    QAction *N2;        // "显示主界面"
    QAction *MenuItem1; // "隐藏到右下角"
    QAction *N1;
    QAction *N7; // "退出"

    TTrayNotifyIcon *TrayNotifyIcon1;

    QTimer *tsj;    // 1 s: clock label
    QTimer *Timer6; // 0.5 s once: maximise the window
    QTimer *tsys;   // 1 s once: hide to the notification area when strmin is "1"
    QTimer *tdr;    // 6 s: the date label follows the clock's day
    QTimer *tgj;    // 5 s: shutdown at the set time
    QTimer *Timer1; // 1 s: playback clock of the main player
    QTimer *tfwq;   // 60 s: asks the timetable server whether it answers (off this thread)

    // The one-time start-up sequence; runs on the first show only.
    void FormShow();
    bool firstShowDone() const { return firstShowDone_; }
    // True when the database could not be opened at start-up (the program is ending).
    bool databaseFailed() const { return databaseFailed_; }
    // Today's timetable as the bell core last resolved it.
    QString timetableName() const { return timetableName_; }

    // The bell core, made by the first show once the database is open (null before, and when
    // the database could not be opened). It decides nothing until startBellCore(), so that its
    // player can be connected first.
    BellCore *bellCore() const;
    void startBellCore();
    // Lets the wiring add what the core needs from the player side (folder scanner, file
    // check) before the first show makes it.
    void setBellCoreSetup(std::function<void(BellCoreConfig &)> setup) { coreSetup_ = std::move(setup); }

    // A line of the first tab under a key ("database", "plan", "clock", "disk", "wake",
    // "manual"; "server" goes to lfwqts); empty clears it. `warning` shows it in orange, else
    // in green.
    void showCoreNotice(const QString &key, const QString &text, bool warning);

    // Resolves today's timetable again, keeping what already ran (the hidden button).
    void BitBtn27Click();
    // Asks, then resolves today's timetable again and says how many programmes changed.
    void BitBtn31Click();
    // A timetable, the weekly assignment or a holiday was saved: the bell core takes it into
    // today's plan at once.
    void timetablesChanged();

    void tsjTimer();
    void Timer6Timer();
    void tsysTimer();
    void tdrTimer();

    void N5Click();
    void MenuItem1Click();
    void N2Click();
    void N14Click();
    void N7Click();

    // The application's title, shown after "Bellwright" in this window's caption only (the
    // caption the task bar shows; dialogs keep their own). While music plays the main
    // player makes it blink ("musicChimecastr"). Empty: the caption is "Bellwright".
    QString applicationTitle() const { return applicationTitle_; }
    void setApplicationTitle(const QString &title);

    // Shows the window when another start of the program asks for it.
    void showFromOtherInstance();

    // Loads the data of the newly active tab; runs after every tab switch. Each tab's
    // owner registers what its tab loads; tabs without a loader load nothing.
    void pg1Change();
    void setTabLoader(QWidget *tab, std::function<void()> load);

Q_SIGNALS:
    // The window was closed: the program ends.
    void closed();
    // The settings' date of the last resolution could not be saved, or could again.
    void settingsDateSaved(bool ok);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildTodayTab();
    void buildMenus();
    void createTimers();
    void createTrayIcon();

    // Header of the first tab.
    void showClock(const QDateTime &now);
    void showDate(const QDate &today);
    void setTimetableName(const QString &name);
    void applyStartVolume();
    void makeBellCore();
    // Whether the computer came up at the wake alarm the last shutdown set (logged).
    void reportWakeAlarm();

    // What the bell core tells the window: a plan resolved for a day (header, settings
    // date), a line for the first tab, a re-import done.
    void planResolved(const QDate &date, const QString &timetableName, bool holiday);
    void reimported(int changedProgrammes);

    // The timetable server: connected at the first show and asked every minute whether it
    // answers; a lost server shows the notice, a server back refreshes the mirror, which the
    // bell core takes into today's plan.
    void connectTimetableServer();
    void showServerNotice(const QString &notice);
    void refreshMirror();
    void tfwqTimer();
    void serverProbeFinished(bool answered, const QString &error, qint64 elapsedMs);
    bool saveSettingsReported();
    void hideToTray();
    void reportOnce(bool &reported, const QString &text);

    QHash<QWidget *, std::function<void()>> tabLoaders_;
    QString applicationTitle_;
    QString timetableName_;
    bool firstShowDone_ = false;
    bool databaseFailed_ = false;
    bool reimportAsked_ = false; // the user asked for the re-import that the core answers
    std::function<void(BellCoreConfig &)> coreSetup_;
    std::unique_ptr<ServiceNotifier> service_; // systemd's READY and watchdog; outlives the core
    std::unique_ptr<BellCoreThread> core_;
    QHash<QString, std::pair<QString, bool>> coreNoticeLines_;
    ServerProbe *serverProbe_ = nullptr;
    bool trayMissingReported_ = false;
    bool badVolumeReported_ = false;
    bool saveFailureReported_ = false;
};
