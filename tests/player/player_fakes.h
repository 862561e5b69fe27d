#pragma once
// A playback that stands in for an engine and its sound device: it records the calls made
// to it, starts sounding as soon as it is asked (from the event loop, as a real engine
// tells it), and ends a track only when the test says the device has played it.

#include "platform/playback.h"

#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Every call is logged as "<name>:<call>[:<source>]", e.g. "lib:open:/m/a.mp3".
class FakePlayback final : public Playback
{
public:
    explicit FakePlayback(QString name = QStringLiteral("fake"))
        : name_(std::move(name))
    {}

    bool open(const QString &source, QString *error = nullptr, PlaybackFault *fault = nullptr) override
    {
        note(QStringLiteral("open:") + source);
        endByCaller();
        source_.clear();
        phase_ = Phase::Closed;
        if (unopenable.contains(source)) {
            if (error)
                *error = QStringLiteral("cannot open ") + source;
            if (fault)
                *fault = PlaybackFault::Source;
            return false;
        }
        source_ = source;
        opened.append(source);
        phase_ = Phase::Ready;
        position = 0;
        return true;
    }
    bool play(QString *error = nullptr, PlaybackFault *fault = nullptr) override
    {
        if (phase_ == Phase::Paused) {
            note(QStringLiteral("resume"));
            if (heard_)
                phase_ = Phase::Playing;
            else
                soundSoon();
            return true;
        }
        note(QStringLiteral("play"));
        if (phase_ == Phase::Closed)
            return false;
        if (phase_ == Phase::Playing || phase_ == Phase::Starting)
            return true;
        if (refuse.contains(source_) || refuseAll) {
            if (error)
                *error = QStringLiteral("refused: ") + source_;
            if (fault)
                *fault = refuseAll ? *refuseAll : refuse.value(source_);
            phase_ = Phase::Ended;
            return false;
        }
        heard_ = false;
        soundSoon();
        return true;
    }
    void pause() override
    {
        note(QStringLiteral("pause"));
        if (phase_ == Phase::Playing || phase_ == Phase::Starting)
            phase_ = Phase::Paused;
    }
    void stop() override
    {
        note(QStringLiteral("stop"));
        if (phase_ == Phase::Closed)
            return;
        endByCaller();
        phase_ = Phase::Ready;
    }
    void close() override
    {
        note(QStringLiteral("close"));
        endByCaller();
        phase_ = Phase::Closed;
        source_.clear();
    }
    bool seek(qint64 ms) override
    {
        note(QStringLiteral("seek:%1").arg(ms));
        seekedTo = ms;
        position = ms;
        return phase_ != Phase::Closed;
    }
    void setVolume(quint32 word) override { volume = word; }

    bool isOpen() const override { return phase_ != Phase::Closed; }
    QString source() const override { return source_; }
    qint64 positionMs() const override { return isOpen() ? position : -1; }
    qint64 lengthMs() const override { return isOpen() ? lengthsMs.value(source_, defaultLengthMs) : -1; }
    bool sounding() const override { return phase_ == Phase::Playing || (phase_ == Phase::Paused && heard_); }
    bool finished() const override { return phase_ == Phase::Ended; }

    // --- The test's hand on the device ---
    // The open track has played to its end.
    void finish()
    {
        if (phase_ == Phase::Starting)
            QCoreApplication::processEvents(); // it sounded first
        if (!sounding())
            return;
        phase_ = Phase::Ended;
        tellLevel();
        Q_EMIT ended(PlaybackEnd::EndOfData, QString());
    }
    // The open track breaks off after it sounded.
    void breakOff(const QString &why)
    {
        phase_ = Phase::Ended;
        tellLevel();
        Q_EMIT ended(PlaybackEnd::Error, why);
    }
    bool playing() const { return phase_ == Phase::Playing || phase_ == Phase::Starting; }
    bool paused() const { return phase_ == Phase::Paused; }

    QHash<QString, PlaybackFault> refuse;         // play() refuses these at once
    std::optional<PlaybackFault> refuseAll;       // play() refuses everything (no device)
    QHash<QString, PlaybackFault> failAfterStart; // play() takes these; then they fail
    QStringList unopenable;                       // open() refuses these
    // What the device was handed, told as each track stops sounding; none: unmeasured.
    std::optional<RingLevel> endLevel;
    QHash<QString, qint64> lengthsMs;             // other sources have defaultLengthMs
    qint64 defaultLengthMs = -1;                  // -1: unknown
    qint64 position = 0;
    qint64 seekedTo = -1;
    quint32 volume = 0xFFFFFFFFu;
    QStringList opened; // the sources opened, in order
    QStringList log;
    QStringList *journal = nullptr; // when set, also receives every call, in order
    // How often `call` ("pause", "resume", "stop" ...) was made.
    int calls(const QString &call) const { return int(log.count(name_ + QLatin1Char(':') + call)); }

private:
    enum class Phase { Closed, Ready, Starting, Playing, Paused, Ended };
    void note(const QString &call)
    {
        const QString entry = name_ + QLatin1Char(':') + call;
        log.append(entry);
        if (journal)
            journal->append(entry);
    }
    void endByCaller()
    {
        ++run_;
        if (sounding()) {
            tellLevel();
            Q_EMIT ended(PlaybackEnd::Stopped, QString());
        }
    }
    void tellLevel()
    {
        if (endLevel)
            Q_EMIT deviceReport(*endLevel);
    }
    // It starts to sound (or fails) from the event loop, as a real engine tells it.
    void soundSoon()
    {
        phase_ = Phase::Starting;
        const int run = ++run_;
        QMetaObject::invokeMethod(
            this,
            [this, run] {
                if (run != run_ || phase_ != Phase::Starting)
                    return;
                if (failAfterStart.contains(source_)) {
                    phase_ = Phase::Ended;
                    Q_EMIT failed(failAfterStart.value(source_), QStringLiteral("no sound in ") + source_);
                    return;
                }
                phase_ = Phase::Playing;
                heard_ = true;
                Q_EMIT started();
            },
            Qt::QueuedConnection);
    }

    QString name_;
    QString source_;
    Phase phase_ = Phase::Closed;
    bool heard_ = false;
    int run_ = 0;
};
