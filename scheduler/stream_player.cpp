/*
 * Wraps a Playback in a network stream player that reconnects. play() checks the address and
 * start() opens the playback. The playback's started, ended and failed signals drive onStarted,
 * onEnded and lost. lost either arms the single-shot reconnect_ timer, whose retry() calls start()
 * again, or gives up and emits stopped. sounded_ and attempt_ are shared by these steps: a stream
 * is reconnected only after it has sounded, and attempt_ goes back to 0 whenever a try sounds.
 */
#include "scheduler/stream_player.h"

#include "core/logging.h"

#include "platform/media_player.h"

StreamPlayer::StreamPlayer(std::unique_ptr<Playback> playback, QObject *parent)
    : QObject(parent),
      playback_(playback ? std::move(playback) : createMediaPlayback())
{
    reconnect_.setSingleShot(true);
    connect(&reconnect_, &QTimer::timeout, this, &StreamPlayer::retry);
    connect(playback_.get(), &Playback::started, this, &StreamPlayer::onStarted);
    connect(playback_.get(), &Playback::ended, this, &StreamPlayer::onEnded);
    connect(playback_.get(), &Playback::deviceReport, this, &StreamPlayer::level);
    connect(playback_.get(), &Playback::failed, this,
            [this](PlaybackFault, const QString &error) { lost(error, true); });
}

StreamPlayer::~StreamPlayer()
{
    // The playback's signals are blocked so that closing it here does not call back into an object
    // being destroyed.
    const QSignalBlocker quiet(playback_.get());
    stop();
}

void StreamPlayer::setReconnect(int tries, int firstDelayMs, int maxDelayMs)
{
    tries_ = qMax(0, tries);
    firstDelayMs_ = qMax(0, firstDelayMs);
    // maxDelayMs_ is raised to at least the first delay, so the cap in lost() never lies below the
    // starting wait.
    maxDelayMs_ = qMax(firstDelayMs_, maxDelayMs);
}

bool StreamPlayer::play(const QString &url)
{
    stop();
    url_ = url;
    lastError_.clear();
    sounded_ = false;
    attempt_ = 0;
    if (!url.trimmed().contains(QStringLiteral("://"))) {
        lastError_ = QStringLiteral("not a network address: %1").arg(url);
        return false;
    }
    return start();
}

bool StreamPlayer::start()
{
    QString error;
    if (!playback_->open(url_.trimmed(), &error) || !playback_->play(&error)) {
        // Closed on either failure, so a half-opened playback does not stay open and isPlaying
        // turns false.
        playback_->close();
        lastError_ = error.isEmpty() ? QStringLiteral("cannot start the stream %1").arg(url_) : error;
        return false;
    }
    return true;
}

void StreamPlayer::stop()
{
    reconnect_.stop();
    playback_->close();
}

void StreamPlayer::onStarted()
{
    if (!sounded_) {
        sounded_ = true;
        Q_EMIT sounding();
    } else if (attempt_ > 0) {
        qCInfo(lcScheduler).noquote() << QStringLiteral("network programme %1 reconnected at try %2").arg(url_).arg(attempt_);
        Q_EMIT reconnected(attempt_);
    }
    attempt_ = 0;
}

void StreamPlayer::onEnded(PlaybackEnd reason, const QString &error)
{
    if (reason == PlaybackEnd::Stopped)
        return;
    if (reason == PlaybackEnd::Error) {
        lost(error, true);
        return;
    }
    // A stream with a known length that reached it has ended as it should; a live stream
    // has no end of its own.
    const qint64 length = playback_->lengthMs();
    const qint64 position = playback_->positionMs();
    // Example: length 60000 and position 59500 lie within the last second, so the stream finished
    // and is not reconnected; a live stream reports length 0 and is always reconnected.
    const bool finished = length > 0 && (position < 0 || position >= length - 1000);
    lost(QStringLiteral("end of stream"), !finished);
}

void StreamPlayer::lost(const QString &reason, bool reconnect)
{
    {
        const QSignalBlocker quiet(playback_.get()); // released, not stopped: no ended(Stopped)
        playback_->close();
    }
    // A stream that never sounded is not reconnected, so a bad address stops at once.
    if (reconnect && sounded_ && attempt_ < tries_) {
        ++attempt_;
        qint64 delay = firstDelayMs_;
        // The wait doubles per try up to the cap: with 1000 and 10000, tries 1 to 5 wait 1000,
        // 2000, 4000, 8000 and 10000 ms; the loop stops once the cap is reached.
        for (int i = 1; i < attempt_ && delay < maxDelayMs_; ++i)
            delay *= 2;
        const int wait = int(qMin<qint64>(delay, maxDelayMs_));
        qCWarning(lcScheduler).noquote() << QStringLiteral("network programme %1 lost (%2); reconnecting, try %3 of %4 in %5 ms")
                                                .arg(url_, reason)
                                                .arg(attempt_)
                                                .arg(tries_)
                                                .arg(wait);
        Q_EMIT reconnecting(attempt_, tries_, wait, reason);
        reconnect_.start(wait);
        return;
    }
    // The count of tries is added only when tries were actually made.
    lastError_ = reconnect && attempt_ > 0 ? QStringLiteral("%1 (%2 reconnect tries failed)").arg(reason).arg(attempt_)
                                           : reason;
    qCWarning(lcScheduler).noquote() << QStringLiteral("network programme %1 stopped: %2").arg(url_, lastError_);
    Q_EMIT stopped(lastError_);
}

void StreamPlayer::retry()
{
    // A try that cannot start counts as another loss and uses the next try, until the tries run
    // out.
    if (!start())
        lost(lastError_, true);
}
