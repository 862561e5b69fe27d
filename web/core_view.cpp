/*
 * Keeps a copy of the bell core's state, taken from its signals, so readers never have to ask the
 * core. Each connected lambda overwrites one field, and the header's getters return those fields
 * as they stand. With a null core nothing is connected, and every field keeps its empty default.
 */
#include "web/core_view.h"

#include "scheduler/bell_core.h"

CoreView::CoreView(BellCore *core, QObject *parent)
    : QObject(parent)
{
    if (!core)
        return;
    connect(core, &BellCore::planChanged, this, [this](const TodayPlan &plan) { plan_ = plan; });
    connect(core, &BellCore::programmeStarted, this, [this](const TodayEntry &entry, const QString &stopTime) {
        runningIid_ = entry.iid;
        stopTime_ = stopTime;
    });
    // Clears only when the ended programme is the one recorded as running, so a late end of an
    // earlier programme cannot wipe a newer one.
    connect(core, &BellCore::programmeEnded, this, [this](int iid, bool) {
        if (iid == runningIid_) {
            runningIid_ = 0;
            stopTime_.clear();
        }
    });
    // An empty text withdraws the notice under that key; any other text adds it or replaces it.
    connect(core, &BellCore::notice, this, [this](const QString &key, const QString &text, bool) {
        if (text.isEmpty())
            notices_.remove(key);
        else
            notices_.insert(key, text);
    });
    connect(core, &BellCore::problemLogged, this, [this](const AsRunRecord &r) { lastProblem_ = r; });
    connect(core, &BellCore::soundMeasured, this, [this](const QString &name, const RingLevel &level) {
        // A failed device gives the failure text: programme name, seconds played to one decimal,
        // and the device error. Otherwise the text is the programme name with `level.text()`.
        soundState_ = level.deviceFailed()
                          ? QStringLiteral("声卡故障：节目“%1”播放%2秒后中断（%3）")
                                .arg(name)
                                .arg(level.failedAfter, 0, 'f', 1)
                                .arg(level.deviceError)
                          : QStringLiteral("上一个节目“%1”送到声卡：%2").arg(name, level.text());
    });
}
