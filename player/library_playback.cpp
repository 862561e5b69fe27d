#include "player/library_playback.h"

#include "player/media_kinds.h"

#include <QFile>
#include <QSignalBlocker>

namespace {

// The playback that takes the library's news (the library has one current instance).
LibraryPlayback *listening = nullptr;

QString libraryError(int *code = nullptr)
{
    char text[512] = {};
    const int c = svGetMp3Error(text, sizeof text);
    if (code)
        *code = c;
    return QString::fromUtf8(text);
}

} // namespace

PlaybackFault libraryFault(int code)
{
    if (code == SONVOX_ERR_NO_SUCH_DEVICE || code == SONVOX_ERR_DEVICE_BUSY)
        return PlaybackFault::SoundDevice;
    if (code == SONVOX_ERR_UNSUPPORTED_FORMAT)
        return PlaybackFault::Format;
    return PlaybackFault::Source;
}

LibraryPlayback::LibraryPlayback(const sv_panel *panel, int width, int height, QObject *parent)
    : Playback(parent),
      width_(width),
      height_(height)
{
    if (panel) {
        panel_ = *panel;
        hasPanel_ = true;
    }
    listening = this;
    svSetMp3Notify(&LibraryPlayback::wake, this);
}

LibraryPlayback::~LibraryPlayback()
{
    if (listening == this) {
        // Once this returns the library calls wake() no more.
        svSetMp3Notify(nullptr, nullptr);
        listening = nullptr;
    }
    svFreeMp3();
}

void LibraryPlayback::wake(void *user)
{
    // On a library thread: queue one poll at a time on the playback's own thread.
    auto *self = static_cast<LibraryPlayback *>(user);
    if (!self->pollQueued_.exchange(true))
        QMetaObject::invokeMethod(self, &LibraryPlayback::poll, Qt::QueuedConnection);
}

void LibraryPlayback::reportLevel()
{
    // The instance keeps its measurement until the next track's svInitMp3().
    sv_level l{};
    if (svGetMp3Level(&l) != 1)
        return;
    RingLevel level;
    level.seconds = l.seconds;
    level.peakDbfs = l.peak_dbfs;
    level.rmsDbfs = l.rms_dbfs;
    level.underruns = l.underruns;
    if (l.device_error < 0) {
        level.deviceError = QStringLiteral("%1 (%2)").arg(QString::fromUtf8(svErrorText(l.device_error))).arg(l.device_error);
        level.failedAfter = l.failed_after;
    }
    Q_EMIT deviceReport(level);
}

void LibraryPlayback::endByCaller()
{
    const bool sounded = sounding();
    runPositionClock(false);
    if (sounded) {
        reportLevel();
        Q_EMIT ended(PlaybackEnd::Stopped, QString());
    }
}

bool LibraryPlayback::open(const QString &source, QString *error, PlaybackFault *fault)
{
    svStopMp3();
    endByCaller();
    phase_ = Phase::Closed;
    path_.clear();
    lengthMs_ = -1;
    if (svInitMp3(nullptr, hasPanel_ ? &panel_ : nullptr, width_, height_, kBands) != 1) {
        if (error)
            *error = QStringLiteral("the audio library cannot start a player");
        if (fault)
            *fault = PlaybackFault::Source;
        return false;
    }
    path_ = source;
    phase_ = Phase::Ready;
    soundedMs_ = 0;
    return true;
}

bool LibraryPlayback::play(QString *error, PlaybackFault *fault)
{
    switch (phase_) {
    case Phase::Closed:
        if (error)
            *error = QStringLiteral("nothing is open");
        if (fault)
            *fault = PlaybackFault::Source;
        return false;
    case Phase::Starting:
    case Phase::Playing: return true;
    case Phase::Paused:
        svResumeMp3();
        if (!heard_) {
            phase_ = Phase::Starting; // paused before it sounded
            wake(this);
            return true;
        }
        phase_ = Phase::Playing;
        clock_.start();
        runPositionClock(true);
        return true;
    case Phase::Ready:
    case Phase::Ended: break;
    }
    if (svPlayMp3(QFile::encodeName(path_).constData()) != 1) {
        int code = 0;
        const QString why = libraryError(&code);
        if (error)
            *error = why.isEmpty() ? QStringLiteral("%1: the audio library refused it").arg(path_) : why;
        if (fault)
            *fault = libraryFault(code);
        phase_ = Phase::Ended;
        return false;
    }
    phase_ = Phase::Starting;
    heard_ = false;
    soundedMs_ = 0;
    // The length is read once the track has started, so that reading it never delays the
    // first sound (a private instance of the library opens the file; the playing one is
    // left alone).
    if (lengthMs_ < 0) {
        int frequency = 0;
        int seconds = 0;
        if (svGetFileInfo(QFile::encodeName(path_).constData(), &frequency, &seconds) == 1)
            lengthMs_ = qint64(seconds) * 1000;
    }
    // The library wakes this object for what follows; one look now catches a track that
    // is already sounding.
    wake(this);
    return true;
}

void LibraryPlayback::poll()
{
    pollQueued_ = false;
    if (phase_ != Phase::Starting && phase_ != Phase::Playing && phase_ != Phase::Paused)
        return;
    switch (svGetMp3State()) {
    case SONVOX_STATE_PLAYING:
        if (phase_ == Phase::Starting) {
            phase_ = Phase::Playing;
            heard_ = true;
            clock_.start();
            runPositionClock(true);
            Q_EMIT started();
        }
        break;
    case SONVOX_STATE_ENDED: finishTrack(); break;
    case SONVOX_STATE_STOPPED:
        // Stopped on the library's side: the end of the track, or a refusal it reports late.
        if (heard_ || svGetMp3Error(nullptr, 0) < 0)
            finishTrack();
        break;
    default: break;
    }
}

void LibraryPlayback::finishTrack()
{
    int code = 0;
    const QString why = libraryError(&code);
    const Phase was = phase_;
    if (was == Phase::Playing)
        soundedMs_ += clock_.elapsed();
    phase_ = Phase::Ended;
    runPositionClock(false);
    if (code < 0 && !heard_) {
        Q_EMIT failed(libraryFault(code), why);
        return;
    }
    if (!heard_)
        Q_EMIT started(); // a track short enough to sound and end between two looks
    reportLevel();
    if (code < 0)
        Q_EMIT ended(PlaybackEnd::Error, why);
    else
        Q_EMIT ended(PlaybackEnd::EndOfData, QString());
}

void LibraryPlayback::pause()
{
    if (phase_ == Phase::Closed)
        return;
    svPauseMp3();
    if (phase_ == Phase::Playing)
        soundedMs_ += clock_.elapsed();
    if (phase_ == Phase::Playing || phase_ == Phase::Starting)
        phase_ = Phase::Paused;
    runPositionClock(false);
}

void LibraryPlayback::stop()
{
    if (phase_ == Phase::Closed)
        return;
    svStopMp3();
    endByCaller();
    phase_ = Phase::Ready;
    soundedMs_ = 0;
}

void LibraryPlayback::close()
{
    if (phase_ == Phase::Closed)
        return;
    svStopMp3();
    endByCaller();
    phase_ = Phase::Closed;
    path_.clear();
    lengthMs_ = -1;
}

qint64 LibraryPlayback::positionMs() const
{
    switch (phase_) {
    case Phase::Closed: return -1;
    case Phase::Playing: return soundedMs_ + clock_.elapsed();
    case Phase::Ended: return lengthMs_ >= 0 ? lengthMs_ : soundedMs_;
    default: return soundedMs_;
    }
}

QString libraryFileProblem(const QString &path)
{
    if (engineForPath(path) != PlayEngine::Library)
        return {};
    int frequency = 0;
    int seconds = 0;
    if (svGetFileInfo(QFile::encodeName(path).constData(), &frequency, &seconds) == 1)
        return {};
    return QStringLiteral("文件已损坏或不是音频文件：%1").arg(path);
}
