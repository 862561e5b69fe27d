#pragma once
// A playback and a recorder that only record what is asked of them. The component owns
// the fakes; the test reaches them through the handles here.

#include "platform/audio_recorder.h"
#include "tests/player/player_fakes.h"

#include <QSet>
#include <QStringList>

#include <memory>

// The fake playback a component owns, as the test reaches it: make() is the component's
// factory; `player` is the one it made last.
struct FakeMedia
{
    FakePlayback *player = nullptr;
    qint64 length = 3000; // every file's length, in milliseconds

    std::unique_ptr<Playback> make()
    {
        auto made = std::make_unique<FakePlayback>(QStringLiteral("media"));
        made->defaultLengthMs = length;
        player = made.get();
        return made;
    }
    const QStringList &opened() const { return player->opened; }
    int calls(const char *call) const { return player->calls(QString::fromLatin1(call)); }
};

struct FakeRecorderState
{
    bool startSucceeds = true;
    QString startError = QStringLiteral("录音设备无法打开");
    bool stopSucceeds = true;
    QString failure; // reported by the next checkFailure() when not empty
    bool recording = false;
    QString path;
    RecordFormat format;
    int starts = 0;
    int stops = 0;
};

class FakeRecorder final : public AudioRecorder
{
public:
    explicit FakeRecorder(FakeRecorderState &s)
        : s_(s)
    {}
    bool start(const QString &path, const RecordFormat &format, QString *error) override
    {
        ++s_.starts;
        if (!s_.startSucceeds) {
            if (error)
                *error = s_.startError;
            return false;
        }
        s_.path = path;
        s_.format = format;
        s_.recording = true;
        return true;
    }
    bool stop(QString *error) override
    {
        if (!s_.recording)
            return true;
        ++s_.stops;
        s_.recording = false;
        if (!s_.stopSucceeds && error)
            *error = QStringLiteral("磁盘空间不足");
        return s_.stopSucceeds;
    }
    bool checkFailure(QString *reason) override
    {
        if (!s_.recording || s_.failure.isEmpty())
            return false;
        s_.recording = false;
        *reason = s_.failure;
        return true;
    }
    bool isRecording() const override { return s_.recording; }
    qint64 dataBytes() const override { return 0; }

private:
    FakeRecorderState &s_;
};
