#pragma once
// The one playback interface: everything the program plays (a track of the main player,
// the manual player's music, a network programme) is opened, played, paused, stopped and
// seeked through a Playback, and tells what became of it by signals. Implementations:
// the GStreamer media layer (platform/gst_playback.*: WMA, MIDI, network streams and the
// manual player's files) and the audio library (player/library_playback.*: MP3, WAV).
//
// Nobody counts seconds to guess that a track is over: `ended` says so, with the reason.
//
// What happens to one source, as signals:
//   open() ... play() -> started -> position (about once a second) ... -> ended(EndOfData)
//   a source that cannot be played after open()/play() took it -> failed
//   stop(), close() or a new open() while it sounds or is paused -> ended(Stopped)
//   it breaks off after it started (a stream is lost, the sound device fails) -> ended(Error)
//   each ended is preceded by deviceReport, what the sound device was handed
// open() and play() refuse at once what they can tell at once (a missing file, an
// unusable address, a sound device that cannot be opened): they return false with the
// reason and signal nothing. Every signal after that comes from the event loop of the
// Playback's thread, never from inside a call, except ended(Stopped), which stop(),
// close() and open() send before they return.
//
// Error convention of the platform layer: a call that can fail returns false (or an empty
// value) and puts the reason, a short English text for the log, in its optional
// `QString *error`; nothing throws. What fails later, after the call returned, is told by
// a signal with its text (failed and ended(Error) here, checkFailure() for the recorder).
// Callers put the reason into the user's words.
//
// Thread: a Playback lives on one thread (the user-interface thread) and is called and
// signals only there.

#include "core/ring_level.h"

#include <QObject>
#include <QString>

class QTimer;

enum class PlaybackEnd {
    EndOfData, // played to its end: the sound device has played its last sample
    Stopped,   // stop(), close() or a new open() ended it
    Error,     // it broke off after it had started; the text says why
};

// What kind of trouble a failure is: the source itself or the sound output.
enum class PlaybackFault {
    Source,      // missing, unreadable, unreachable, or no sound in it
    Format,      // the file is there but holds nothing that can be decoded
    SoundDevice, // the sound device is missing, busy or failing
};

class Playback : public QObject
{
    Q_OBJECT
public:
    explicit Playback(QObject *parent = nullptr);

    // Opens `source` (a file path, or a network address for the implementations that
    // stream) and prepares it without making a sound, ending what was open. False, with
    // the reason in *error (and *fault), when it cannot be opened at once.
    virtual bool open(const QString &source, QString *error = nullptr, PlaybackFault *fault = nullptr) = 0;
    // Plays from the current position: starts the open source, continues after pause(),
    // starts again from the beginning after stop() or its end. False, with the reason in
    // *error (and *fault), when nothing is open or it is refused at once.
    virtual bool play(QString *error = nullptr, PlaybackFault *fault = nullptr) = 0;
    // Holds the position; play() continues from it.
    virtual void pause() = 0;
    // Silences the source and rewinds it; it stays open.
    virtual void stop() = 0;
    // Releases the source. Safe when nothing is open.
    virtual void close() = 0;
    // Moves to `ms` milliseconds, keeping the source playing or paused. False when
    // nothing is open or the source cannot seek.
    virtual bool seek(qint64 ms) = 0;
    // The volume word (left level in the low 16 bits, right in the high 16, each 0 ...
    // 65535) that this implementation's engine applies to everything it plays. The
    // program keeps one volume for the whole process: ProcessVolume hands the word to
    // every engine, so setting it here alone would leave the other engine behind.
    virtual void setVolume(quint32 word) = 0;

    virtual bool isOpen() const = 0;
    // The open source (path or address); empty when nothing is open.
    virtual QString source() const = 0;
    // Position and length in milliseconds; -1 when unknown or nothing is open. The audio
    // library knows lengths in whole seconds only.
    virtual qint64 positionMs() const = 0;
    virtual qint64 lengthMs() const = 0;
    // True from `started` until the source ends, stops or is closed (also while paused).
    virtual bool sounding() const = 0;
    // True once the open source has ended by itself (until it is played again).
    virtual bool finished() const = 0;

Q_SIGNALS:
    // The open source has begun to sound: its first samples are on their way to the device.
    void started();
    // About once a second while it plays.
    void position(qint64 ms, qint64 lengthMs);
    // It stopped sounding, for `reason`; `error` is the reason's text for Error.
    void ended(PlaybackEnd reason, const QString &error);
    // It could not be played after open() and play() had taken it (nothing was heard).
    void failed(PlaybackFault fault, const QString &error);
    // What went to the sound device for a source that sounded, after the volume: sent once
    // when it stops sounding (its end, an error, or stop()/close()/open()), just before
    // `ended`, by the implementations that can measure it (both do; a media layer without
    // GStreamer's level element sends nothing).
    void deviceReport(const RingLevel &level);

protected:
    // Sends `position` once a second while on (implementations run it while they play).
    void runPositionClock(bool on);

private:
    QTimer *positionClock_;
};

Q_DECLARE_METATYPE(PlaybackEnd)
Q_DECLARE_METATYPE(PlaybackFault)
