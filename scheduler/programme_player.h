#pragma once
// The player side of the bell core: takes the core's requests (sound a programme, end it,
// stop everything) and carries them out on the main player, and sends what the player tells
// about the programme's items back to the core, tagged with the programme's run.
//
// Thread ownership: lives on the thread of the player it drives (the window's). The core
// reaches it only through queued connections; its report signals reach the core queued.

#include "scheduler/broadcast_player.h"
#include "scheduler/programme_outcome.h"
#include "scheduler/programme_request.h"

#include <QObject>

class ProgrammePlayer : public QObject, private ProgrammeReports
{
    Q_OBJECT
public:
    explicit ProgrammePlayer(BroadcastPlayer &player, QObject *parent = nullptr);
    ~ProgrammePlayer() override;

public Q_SLOTS:
    // Sounds a programme: what plays is stopped, the programme's volume and modes are set
    // (unless started by hand), its play list filled and Play pressed (a network address
    // plays on the stream player instead).
    void play(const ProgrammeStart &start);
    // The scheduled programme ends: Stop, the stream player too for a network address.
    void stop(quint64 run, const QString &kind);
    // Everything stops (when asked) and the play list is emptied (when asked).
    void stopAll(bool stopPlayback, bool clearList);

Q_SIGNALS:
    void reportPlayed(quint64 run, const QString &path);
    void reportFailed(quint64 run, const QString &path, const QString &reason);
    void reportOutputFailed(quint64 run);
    void reportStreamPlayed(quint64 run);
    void reportStreamFailed(quint64 run, const QString &detail);
    void reportLevel(quint64 run, const RingLevel &level);
    // The scheduled programme `run` was stopped: every report of it has been sent.
    void reportStopped(quint64 run);

private:
    void itemPlayed(const QString &path) override { Q_EMIT reportPlayed(run_, path); }
    void itemFailed(const QString &path, const QString &reason) override { Q_EMIT reportFailed(run_, path, reason); }
    void outputFailed() override { Q_EMIT reportOutputFailed(run_); }
    void streamPlayed() override { Q_EMIT reportStreamPlayed(run_); }
    void streamFailed(const QString &detail) override { Q_EMIT reportStreamFailed(run_, detail); }
    void levelMeasured(const RingLevel &level) override { Q_EMIT reportLevel(run_, level); }
    void stopEverything();

    BroadcastPlayer &player_;
    quint64 run_ = 0;
    bool streaming_ = false;
};

class BellCore;
// Connects a core and a programme player both ways (queued across their threads).
void connectPlayer(BellCore *core, ProgrammePlayer *player);
