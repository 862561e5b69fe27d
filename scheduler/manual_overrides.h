#pragma once

// The operator's overrides from the pop-up menu of today's timetable grid: play the
// highlighted programme now (N3), stop it (N21), insert music by hand (N23), switch
// automatic playing off and on (N25), and the grid's double click, which opens the
// entry's path in the desktop's file manager.
//
// The overrides are a client of the bell core: they ask it (queued) and it plays, stops and
// logs. A programme started by hand is not counted as the scheduled programme: it has no
// stop time and marks nothing; a programme that becomes due meanwhile is started over it.
//
// Thread ownership: lives on the window's thread; the core is reached only by queued calls.

#include "db/plan_store.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class BellCore;
class QAction;
class QTableView;
class QWidget;
class TodayPlanModel;

struct ManualOverridesContext
{
    QAction *N3 = nullptr;         // "手动播放此节目"
    QAction *N21 = nullptr;        // "停止手动播放节目"
    QAction *N23 = nullptr;        // "人工插播音乐"
    QAction *N25 = nullptr;        // "停止自动播放", ticked while automatic playing is off
    QTableView *DBGrid4 = nullptr; // today's grid; its double click opens the entry's path
    TodayPlanModel *model = nullptr;
    BellCore *core = nullptr;
    // Stops everything the main player and the stream player play and empties the play list.
    std::function<void()> stopAllPlayback;
    QWidget *dialogParent = nullptr;
    // Opens the manual player window modally; handed in by the main window's wiring
    // (ManualOverrides::setManualPlayerOpener when made without it).
    std::function<void(QWidget *parent)> openManualPlayer;
    // Opens a location in the desktop; defaults to QDesktopServices::openUrl.
    std::function<void(const QUrl &)> openUrl;
};

class ManualOverrides : public QObject
{
    Q_OBJECT
public:
    explicit ManualOverrides(ManualOverridesContext context, QObject *parent = nullptr);

    void N3Click();
    void N21Click();
    void N23Click();
    void N25Click();
    void DBGrid4DblClick();

    void setManualPlayerOpener(std::function<void(QWidget *parent)> open) { c_.openManualPlayer = std::move(open); }

    bool automaticPlayStopped() const { return automaticPlayStopped_; }

    // The highlighted entry: the grid's current row, else its first row; nullopt when the
    // grid is empty.
    std::optional<TodayEntry> highlighted() const;

    // The location the double click opens for a stored path: the folder itself, the
    // folder holding a file, a network address as it stands; empty when there is none.
    static QUrl locationFor(const QString &wjpath);

private:
    void setOverridesEnabled(bool enabled);

    ManualOverridesContext c_;
    bool automaticPlayStopped_ = false;
};
