#pragma once

// Plays a network programme: the media layer's playback on the address, into the sink named
// by CHIMECAST_AUDIO_SINK (default autoaudiosink), with the process-wide volume word applied
// as the media layer applies it. Starting never waits for the network; a dead or refused
// stream is logged and stops itself, the schedule goes on. What the stream does (it sounds,
// it breaks, it ends) comes from the playback's signals.
//
// A stream that has sounded and then fails or ends before its known end (a live radio
// whose server went away) is connected again on the same address: up to 5 tries, after 1,
// 2, 4, 8 and 10 s, each logged and signalled; the count starts again once a try sounds.
// Only when the tries run out does the stream stop. GStreamer's own source retries
// (souphttpsrc) stay as they are; they cover a request that fails, not a server that
// closes a live stream, which souphttpsrc takes as its end.
//
// Thread: the user-interface thread, as its playback.

#include "platform/playback.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class StreamPlayer : public QObject
{
    Q_OBJECT
public:
    // Plays through `playback` (a media layer playback when null). The playback stands for
    // the network and the sound device: tests hand in one they drive.
    explicit StreamPlayer(std::unique_ptr<Playback> playback = {}, QObject *parent = nullptr);
    ~StreamPlayer() override;

    // Starts playing `url` (closing what played before). False, with a reason in
    // lastError(), when the address is not a URI or the stream cannot be started.
    bool play(const QString &url);
    // Stops and releases the stream. Safe when nothing plays.
    void stop();

    // True from play() until stop(), an error or the end of the stream (also while a lost
    // stream waits for its next reconnect try).
    bool isPlaying() const { return playback_->isOpen() || reconnect_.isActive(); }
    QString url() const { return url_; }
    QString lastError() const { return lastError_; }
    // Whether the stream started last has delivered sound.
    bool sounded() const { return sounded_; }
    // Position in milliseconds; -1 when unknown.
    qint64 positionMs() const { return playback_->positionMs(); }
    Playback &playback() { return *playback_; }

    // Reconnect tries after a lost stream (0: none), the wait before the first and the
    // longest wait; each try waits twice as long as the one before.
    void setReconnect(int tries, int firstDelayMs, int maxDelayMs);

Q_SIGNALS:
    // The stream failed or ended by itself and has been released.
    void stopped(const QString &reason);
    // The stream delivered its first sound.
    void sounding();
    // The stream was lost (`reason`); try `attempt` of `tries` follows in `delayMs`.
    void reconnecting(int attempt, int tries, int delayMs, const QString &reason);
    // Try `attempt` sounds: the stream plays on.
    void reconnected(int attempt);
    // What the sound device was handed for a stretch of the stream that stopped sounding.
    void level(const RingLevel &level);

private:
    // Opens and plays url_; false with lastError_ set.
    bool start();
    void onStarted();
    void onEnded(PlaybackEnd reason, const QString &error);
    // The stream failed or ended by itself: a reconnect try (when `reconnect` allows one
    // and tries are left), or the end.
    void lost(const QString &reason, bool reconnect);
    void retry();

    std::unique_ptr<Playback> playback_;
    QTimer reconnect_;
    QString url_;
    QString lastError_;
    bool sounded_ = false;
    int tries_ = 5, firstDelayMs_ = 1000, maxDelayMs_ = 10000;
    int attempt_ = 0; // reconnect tries made since the stream last sounded
};
