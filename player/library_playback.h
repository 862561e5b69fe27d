#pragma once
// The audio library (libsonvox) behind the playback interface: MP3 and WAV files, one
// library instance per track (its spectrum drawn into the effect window's panel), the end
// of a track and its failures told by the library's own notifications, and the library's
// volume setter as an output of the process-wide volume word.
//
// The library calls back on a thread of its own when a track has news; the call only
// queues poll() on this object's thread, which asks the library for the track's state and
// signals what changed. The library plays one track at a time for the whole process, so
// one LibraryPlayback at a time takes its news (the one made last).
//
// The library cannot seek, and knows a track's length in whole seconds; positionMs() is
// the time the track has sounded, on this object's own clock.
//
// Thread: the user-interface thread.

#include "platform/playback.h"
#include "player/system_volume.h"

#include "sonvox/api/sonvox.h"

#include <QElapsedTimer>

#include <atomic>

class LibraryPlayback final : public Playback
{
    Q_OBJECT
public:
    // Spectrum bars the main player asks for.
    static constexpr int kBands = 32;

    // `panel` is where each new instance draws its spectrum, `width` x `height` pixels
    // (the effect window's drawing panel). Its callback and user pointer must stay
    // valid while the playback lives. A null panel draws nothing.
    explicit LibraryPlayback(const sv_panel *panel = nullptr, int width = 257, int height = 47,
                             QObject *parent = nullptr);
    // Takes no more news and releases the library's current instance.
    ~LibraryPlayback() override;
    LibraryPlayback(const LibraryPlayback &) = delete;
    LibraryPlayback &operator=(const LibraryPlayback &) = delete;

    // Stops what plays and makes a fresh library instance. False only when the library
    // cannot make one; a file it cannot play is refused by play() or fails after it. The
    // length is known once play() has started the file.
    bool open(const QString &source, QString *error = nullptr, PlaybackFault *fault = nullptr) override;
    bool play(QString *error = nullptr, PlaybackFault *fault = nullptr) override;
    void pause() override;
    void stop() override;
    void close() override;
    bool seek(qint64) override { return false; }
    void setVolume(quint32 word) override { svSetVolume(word); }

    bool isOpen() const override { return phase_ != Phase::Closed; }
    QString source() const override { return path_; }
    qint64 positionMs() const override;
    qint64 lengthMs() const override { return isOpen() ? lengthMs_ : -1; }
    bool sounding() const override { return phase_ == Phase::Playing || (phase_ == Phase::Paused && heard_); }
    bool finished() const override { return phase_ == Phase::Ended; }

    // Asks the library where the track stands and signals what changed. Queued by the
    // library's wake-up; public so that a test can ask at once.
    void poll();

private:
    enum class Phase { Closed, Ready, Starting, Playing, Paused, Ended };
    static void wake(void *user);
    // The library says the track is over (or was ended on its side): ended or failed.
    void finishTrack();
    // Sends deviceReport with what the library's instance handed to the device.
    void reportLevel();
    void endByCaller();

    sv_panel panel_{};
    bool hasPanel_ = false;
    int width_;
    int height_;
    QString path_;
    qint64 lengthMs_ = -1;
    Phase phase_ = Phase::Closed;
    bool heard_ = false; // `started` was sent for the track
    QElapsedTimer clock_;  // runs while the track sounds
    qint64 soundedMs_ = 0; // sounded before the last pause
    std::atomic<bool> pollQueued_{false};
};

// Why the audio library could not play a file (opened and decoded far enough to know its
// format), in the words of the as-run log; empty when it can, and for files the library
// does not play (the media layer decides about those). Needs no instance and leaves the
// playing one alone; safe on any thread.
QString libraryFileProblem(const QString &path);

// The fault a library error code stands for.
PlaybackFault libraryFault(int code);

// Hands the volume word to libsonvox, which applies it as a gain to everything it plays.
class SonvoxVolume final : public VolumeOutput
{
public:
    void setVolumeWord(quint32 word) override { svSetVolume(word); }
};
