#pragma once
// Whether a scheduled programme sounds now, for the players that give way to it: a bell always
// goes out alone, so the manual player pauses while one plays and goes on when it has ended.
// Fed from the bell core's programmeStarted()/programmeEnded(); a player that waits says so
// with setWaiting(), and the window tells it on the first tab.
//
// Thread ownership: lives on the window's thread with the players it serves.

#include "db/plan_store.h"

#include <QObject>
#include <QString>

class ProgrammeGate : public QObject
{
    Q_OBJECT
public:
    explicit ProgrammeGate(QObject *parent = nullptr)
        : QObject(parent)
    {}

    bool running() const { return running_; }
    // The programme that sounds; empty when none does.
    const QString &programme() const { return programme_; }
    bool waiting() const { return waiting_; }

public Q_SLOTS:
    void started(const TodayEntry &entry)
    {
        programme_ = entry.jmmc;
        if (!running_) {
            running_ = true;
            Q_EMIT changed(true);
        }
    }
    void ended()
    {
        programme_.clear();
        if (running_) {
            running_ = false;
            Q_EMIT changed(false);
        }
    }
    // A player holds its music back until the programme has ended (or no longer does).
    void setWaiting(bool waiting)
    {
        if (waiting_ == waiting)
            return;
        waiting_ = waiting;
        Q_EMIT waitingChanged(waiting);
    }

Q_SIGNALS:
    void changed(bool running);
    void waitingChanged(bool waiting);

private:
    bool running_ = false;
    bool waiting_ = false;
    QString programme_;
};
