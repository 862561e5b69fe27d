/*
 * Base of every playback: registers the end and fault types for signals, and runs a one-second
 * timer that emits position with the implementation's current position and length.
 */
#include "platform/playback.h"

#include <QTimer>

Playback::Playback(QObject *parent)
    : QObject(parent),
      positionClock_(new QTimer(this))
{
    qRegisterMetaType<PlaybackEnd>();
    qRegisterMetaType<PlaybackFault>();
    positionClock_->setInterval(1000);
    connect(positionClock_, &QTimer::timeout, this, [this] { Q_EMIT position(positionMs(), lengthMs()); });
}

void Playback::runPositionClock(bool on)
{
    // A clock already running is left alone, so repeated calls do not restart its one-second
    // phase.
    if (on && !positionClock_->isActive())
        positionClock_->start();
    else if (!on)
        positionClock_->stop();
}
