#include "scheduler/programme_player.h"

#include "core/logging.h"
#include "scheduler/bell_core.h"
#include "scheduler/play_list_filling.h"

#include <exception>

ProgrammePlayer::ProgrammePlayer(BroadcastPlayer &player, QObject *parent)
    : QObject(parent),
      player_(player)
{
    registerBellCoreTypes();
    player_.reportTo(this);
}

ProgrammePlayer::~ProgrammePlayer()
{
    player_.reportTo(nullptr);
}

void ProgrammePlayer::stopEverything()
{
    // Stopping before a start never fails visibly.
    try {
        player_.pressStop();
        if (streaming_) {
            player_.stopUrl();
            player_.showStreamPanel(false);
            streaming_ = false;
        }
    } catch (const std::exception &e) {
        qCWarning(lcScheduler).noquote() << QStringLiteral("stopping playback: %1").arg(QString::fromUtf8(e.what()));
    }
}

void ProgrammePlayer::play(const ProgrammeStart &start)
{
    // A programme goes out alone: whatever plays or is paused stops first, so Play starts the
    // programme's first item and never resumes another track. What the stopped track tells
    // (its level) still belongs to the run before.
    stopEverything();
    run_ = start.run;
    if (!start.byHand) {
        player_.setRandomMode(start.randomMode);
        player_.setLoopMode(start.loopMode);
        player_.setVolumePosition(start.volumePosition);
    }
    applyPlayList(start.entry, start.files, player_);
    if (start.entry.wjbz == QStringLiteral("4"))
        streaming_ = true;
    else
        player_.pressPlay();
    player_.setPlayListCaption((start.byHand ? QStringLiteral("播放列表 正在播放：") : QStringLiteral("播放列表 正在播放:"))
                               + start.entry.jmmc);
}

void ProgrammePlayer::stop(quint64 run, const QString &kind)
{
    // Stop ends whatever the player plays at the stop time, a track started by hand meanwhile
    // included.
    player_.pressStop();
    if (kind == QStringLiteral("4") || streaming_) {
        player_.stopUrl();
        player_.showStreamPanel(false);
        streaming_ = false;
    }
    player_.setPlayListCaption(QStringLiteral("播放列表"));
    // The player reported the stopped track's level inside pressStop(): the run is complete.
    Q_EMIT reportStopped(run);
    run_ = 0;
}

void ProgrammePlayer::stopAll(bool stopPlayback, bool clearList)
{
    if (stopPlayback) {
        stopEverything();
        player_.stopUrl();
        player_.showStreamPanel(false);
        run_ = 0;
    }
    if (clearList)
        player_.clearPlayList();
    if (stopPlayback)
        player_.setPlayListCaption(QStringLiteral("播放列表"));
}

void connectPlayer(BellCore *core, ProgrammePlayer *player)
{
    QObject::connect(core, &BellCore::playRequested, player, &ProgrammePlayer::play);
    QObject::connect(core, &BellCore::stopRequested, player, &ProgrammePlayer::stop);
    QObject::connect(core, &BellCore::stopAllRequested, player, &ProgrammePlayer::stopAll);
    QObject::connect(player, &ProgrammePlayer::reportPlayed, core, &BellCore::itemPlayed);
    QObject::connect(player, &ProgrammePlayer::reportFailed, core, &BellCore::itemFailed);
    QObject::connect(player, &ProgrammePlayer::reportOutputFailed, core, &BellCore::outputFailed);
    QObject::connect(player, &ProgrammePlayer::reportStreamPlayed, core, &BellCore::streamPlayed);
    QObject::connect(player, &ProgrammePlayer::reportStreamFailed, core, &BellCore::streamFailed);
    QObject::connect(player, &ProgrammePlayer::reportLevel, core, &BellCore::levelMeasured);
    QObject::connect(player, &ProgrammePlayer::reportStopped, core, &BellCore::playerStopped);
}
