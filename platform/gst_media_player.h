#pragma once
// GStreamer implementation of the playback interface: a playbin per open source, audio
// only, its audio sink a bin that converts to interleaved stereo float, applies the
// process-wide volume word per channel, and feeds the sink named by CHIMECAST_AUDIO_SINK.
// MIDI files are synthesised by fluiddec with the soundfont named explicitly
// (CHIMECAST_SOUNDFONT or Debian's TimGM6mb). A level meter in front of the sink measures
// what the device is handed (deviceReport).
//
// A file is prepared by open() up to its first sample (waiting at most kPrepareTimeoutMs);
// a network address is not waited for: open() builds the pipeline and play() connects.
// What the pipeline tells (its end, an error, that it plays) comes through a watch on its
// bus, dispatched by the GLib main context of the player's thread, which Qt's event loop
// runs: nothing polls.
//
// Thread: the thread that made it (its event loop must be Qt's GLib one, the default).

#include "platform/media_player.h"

#include <memory>

class LevelMeter;

typedef struct _GstBus GstBus;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

class GstMediaPlayer final : public Playback
{
    Q_OBJECT
public:
    explicit GstMediaPlayer(QObject *parent = nullptr);
    ~GstMediaPlayer() override;
    GstMediaPlayer(const GstMediaPlayer &) = delete;
    GstMediaPlayer &operator=(const GstMediaPlayer &) = delete;

    bool open(const QString &source, QString *error = nullptr, PlaybackFault *fault = nullptr) override;
    bool play(QString *error = nullptr, PlaybackFault *fault = nullptr) override;
    void pause() override;
    void stop() override;
    void close() override;
    bool seek(qint64 ms) override;
    void setVolume(quint32 word) override { setMediaVolumeWord(word); }

    bool isOpen() const override { return pipeline_ != nullptr; }
    QString source() const override { return source_; }
    qint64 positionMs() const override;
    qint64 lengthMs() const override;
    bool sounding() const override { return phase_ == Phase::Playing || phase_ == Phase::Paused; }
    bool finished() const override { return phase_ == Phase::Ended; }

    // How long open() waits for a file to prepare before giving up.
    static constexpr int kPrepareTimeoutMs = 10000;

private:
    enum class Phase {
        Closed,   // nothing open
        Ready,    // open (a file prepared), not playing
        Starting, // asked to play, nothing heard yet
        Playing,  // sounding
        Paused,   // sounding, held
        Ended,    // ended by itself or failed
    };
    static int onBusMessage(GstBus *bus, GstMessage *message, void *self);
    void handle(GstMessage *message);
    // The source stops sounding for `reason`, or fails when it never sounded.
    void finish(PlaybackEnd reason, PlaybackFault fault, const QString &error);
    // The source was ended by the caller: ended(Stopped) when it sounded.
    void endByCaller();
    // Sends deviceReport with what the level meter counted since the last one.
    void reportLevel();

    GstElement *pipeline_ = nullptr;
    GstElement *sink_ = nullptr; // the audio sink bin inside pipeline_ (not owned)
    std::unique_ptr<LevelMeter> meter_; // in front of the sink; none when it cannot be put there
    unsigned watch_ = 0;
    QString source_;
    bool stream_ = false;
    Phase phase_ = Phase::Closed;
};
