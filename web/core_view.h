#pragma once
// What a client of the bell core keeps of it from its signals: today's plan, the programme
// running now and its stop time, the core's notices and the last problem logged. The web
// console and the site status read it; they never ask the core's thread.
//
// Thread ownership: made and read on the window's thread; the core's signals arrive queued.

#include "db/as_run_log.h"
#include "scheduler/today_plan.h"

#include <QMap>
#include <QObject>
#include <QString>

class BellCore;

class CoreView : public QObject
{
    Q_OBJECT
public:
    // Listens to `core` (may be null: an empty view).
    explicit CoreView(BellCore *core, QObject *parent = nullptr);

    const TodayPlan &plan() const { return plan_; }
    int runningIid() const { return runningIid_; }
    // The running programme, null when none runs.
    const TodayEntry *running() const { return plan_.find(runningIid_); }
    // Its stop time "H:mm:ss"; empty when none runs.
    const QString &stopTime() const { return stopTime_; }
    // The core's notices by key ("database", "plan", "server", ...).
    const QMap<QString, QString> &notices() const { return notices_; }
    // The last row with a problem; its time is invalid when there was none.
    const AsRunRecord &lastProblem() const { return lastProblem_; }
    // The sound device as the last programme found it: "上一个节目“早铃”：2.0秒，峰值…", or
    // its failure; empty before a programme has ended.
    const QString &soundState() const { return soundState_; }

private:
    TodayPlan plan_;
    int runningIid_ = 0;
    QString stopTime_;
    QMap<QString, QString> notices_;
    AsRunRecord lastProblem_;
    QString soundState_;
};
