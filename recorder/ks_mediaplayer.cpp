/*
 * Runs the manual player's music list through a Playback object. It also records through an
 * AudioRecorder, and both come from factories. FPlayState marks the state: 0 nothing opened, 1
 * playing, 2 paused, 3 stopped, 4 files just added. Play, Pause, Stop and PlayCurrent move between
 * these states, and Play picks its action by the current one. When the playback reports a track
 * ended, TrackEnded picks the next item by PlayMode. FTimer reports progress every second and
 * recordCheck_ polls a running recording every half second. Volume is not kept here: it lives in
 * the process-wide ProcessVolume word shared with the other outputs.
 */
#include "recorder/ks_mediaplayer.h"

#include "platform/audio_recorder.h"
#include "platform/media_player.h"
#include "player/system_volume.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QPalette>
#include <QTimer>

#include <cmath>

namespace {

// Pads to two digits: 7 gives "07" and 12 gives "12". Values of 100 and above stay at full length.
QString TwoDigits(quint32 n)
{
    return n < 10 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
}

// Only a–z are changed, so names with other letters match only when those letters are identical.
QString asciiUpper(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return out;
}

// Every FList entry is a TMusicList created in SelectFiles, so the cast holds for the list's items
// and null.
TMusicList *item(void *p)
{
    return static_cast<TMusicList *>(p);
}

} // namespace

qint64 roundHalfEven(double value)
{
    // With round-to-nearest in force, 2.5 gives 2 and 3.5 gives 4.
    return qint64(std::nearbyint(value)); // the default rounding mode rounds halves to even
}

// Empty factories fall back to the media layer's playback and the default recorder.
TKsMediaplayer::TKsMediaplayer(QWidget *parent, PlayerFactory player, RecorderFactory recorder)
    : QWidget(parent),
      FPlayer(player ? player() : createMediaPlayback()),
      FRecorder(recorder ? recorder() : createAudioRecorder())
{
    resize(300, 260);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);

    FTimer = new QTimer(this);
    FTimer->setInterval(1000);
    connect(FTimer, &QTimer::timeout, this, &TKsMediaplayer::TimerTick);
    // An end caused by Stop is ignored, so stopping never advances the list. An end with an error
    // is logged and still advances like a normal end.
    connect(FPlayer.get(), &Playback::ended, this, [this](PlaybackEnd reason, const QString &error) {
        if (reason == PlaybackEnd::Stopped)
            return;
        if (reason == PlaybackEnd::Error)
            qWarning().noquote() << QStringLiteral("chimecast: manual player: %1 broke off: %2").arg(FPlayerFile, error);
        TrackEnded();
    });
    // A failure stops the player, so the state is 3 and the clock is off, before the window is
    // told.
    connect(FPlayer.get(), &Playback::failed, this, [this](PlaybackFault, const QString &error) {
        qWarning().noquote() << QStringLiteral("chimecast: manual player: %1: %2").arg(FPlayerFile, error);
        Stop();
        Q_EMIT OnPlayError(QStringLiteral("无法播放“%1”！").arg(QFileInfo(FPlayerFile).fileName()));
    });
    recordCheck_ = new QTimer(this);
    recordCheck_->setInterval(500);
    connect(recordCheck_, &QTimer::timeout, this, &TKsMediaplayer::RecordCheckTick);

    // The default chooser offers the recording folder and a multiple-selection dialog.
    chooseFiles_ = [this] {
        return QFileDialog::getOpenFileNames(
            this, QStringLiteral("打开"), TRecordOption::defaultFolder(),
            QStringLiteral("音乐文件 (*.mp3 *.wav *.wma *.mid *.midi *.mpg *.ogg *.flac);;所有文件 (*)"));
    };
}

TKsMediaplayer::~TKsMediaplayer()
{
    QString error;
    // A running recording is finished first so its file is completed. A failed finish is only
    // logged.
    if (recording() && !FRecorder->stop(&error))
        qWarning().noquote() << QStringLiteral("chimecast: recording not finished: %1").arg(error);
    ClearList();
    // Stop may still emit OnStop here, before the playback's signals are cut below.
    Stop();
    // The playback goes with the component: nothing it says now reaches a half-gone panel.
    FPlayer->disconnect(this);
}

void TKsMediaplayer::SelectFiles(bool append)
{
    const QStringList chosen = chooseFiles_ ? chooseFiles_() : QStringList();
    if (chosen.isEmpty())
        return;
    if (!append)
        ClearList();
    // Paths are trimmed before comparing, and a path already in the list is skipped. Picking the
    // same file twice, or one already listed, adds nothing.
    for (const QString &raw : chosen) {
        const QString path = raw.trimmed();
        bool known = false;
        for (int i = 0; i < FList.Count() && !known; ++i)
            known = item(FList.Items(i))->path == path;
        if (known)
            continue;
        FList.Add(new TMusicList{QFileInfo(path).fileName(), path});
        // Any new item means the cursor is no longer on the last entry, so Next is allowed again.
        FAtLast = false;
    }
    // State 4 makes the next Play start from the first item.
    FPlayState = 4;
}

void TKsMediaplayer::OpenFiles()
{
    SelectFiles(false);
    // OpenFiles replaces the list and leaves state 3. AddFiles keeps state 4. Either way Play
    // starts from the top.
    FPlayState = 3;
}

void TKsMediaplayer::AddFiles()
{
    SelectFiles(true);
}

bool TKsMediaplayer::PlayCurrent(QString *error)
{
    // The previous file is closed first, so a failed open never leaves the old track loaded.
    FPlayer->close();
    devicePaused_ = false;
    if (!FPlayer->open(FPlayerFile, error) || !FPlayer->play(error)) {
        FPlayer->close();
        FPlayState = 3;
        FTimer->stop();
        return false;
    }
    FPlayState = 1;
    FTimer->start();
    // The edge flags come from the cursor. With 3 items and the cursor on 2, FAtLast is set and
    // Next does nothing.
    FAtFirst = FList.CurrentIndex() == 0;
    FAtLast = FList.CurrentIndex() == FList.Count() - 1;
    Q_EMIT OnChange();
    return true;
}

void TKsMediaplayer::playOrReport()
{
    QString error;
    if (PlayCurrent(&error))
        return;
    const QString message = QStringLiteral("无法播放“%1”！").arg(QFileInfo(FPlayerFile).fileName());
    qWarning().noquote() << QStringLiteral("chimecast: manual player: %1: %2").arg(FPlayerFile, error);
    Q_EMIT OnPlayError(message);
}

bool TKsMediaplayer::Play()
{
    // From stopped or just-added, playback starts from the first item, and an empty list counts as
    // success. From paused it resumes the open file. From nothing-opened or playing it does
    // nothing and returns true.
    if (FPlayState == 3 || FPlayState == 4) {
        if (FList.Count() == 0)
            return true;
        TMusicList *first = item(FList.First());
        FPlayerFile = first->path;
        QString error;
        if (!PlayCurrent(&error)) {
            lastError_ = QStringLiteral("目前视频文件只能播放mpg（%1）").arg(first->name);
            qWarning().noquote() << QStringLiteral("chimecast: manual player: %1: %2").arg(first->path, error);
            return false;
        }
    } else if (FPlayState == 2) {
        FTimer->start();
        QString error;
        // If resuming fails, the state still becomes 1 and only a log line records the failure.
        if (FPlayer->isOpen() && !FPlayer->play(&error))
            qWarning().noquote() << QStringLiteral("chimecast: manual player cannot resume: %1").arg(error);
        devicePaused_ = false;
        FPlayState = 1;
    }
    return true;
}

void TKsMediaplayer::Pause()
{
    // With nothing open there is nothing to pause.
    if (!FPlayer->isOpen())
        return;
    // devicePaused_ tracks whether the device itself is held. A call while it is held plays it
    // again, and either way the state becomes 2 and the clock stops.
    if (devicePaused_) {
        QString error;
        if (!FPlayer->play(&error))
            qWarning().noquote() << QStringLiteral("chimecast: manual player cannot resume: %1").arg(error);
    } else {
        FPlayer->pause();
    }
    devicePaused_ = !devicePaused_;
    FPlayState = 2;
    FTimer->stop();
}

void TKsMediaplayer::Stop()
{
    // OnStop fires only when something was playing or paused, so a second Stop emits nothing.
    if (FPlayState != 0 && FPlayState != 3) {
        if (FPlayer->isOpen())
            FPlayer->stop();
        Q_EMIT OnStop();
    }
    devicePaused_ = false;
    FPlayState = 3;
    FTimer->stop();
}

void TKsMediaplayer::Next()
{
    if (FAtLast)
        return;
    TMusicList *next = item(FList.Next());
    // When the list gives no next item, Prior moves the cursor back to where it was.
    if (!next) {
        FList.Prior();
        return;
    }
    FPlayerFile = next->path;
    playOrReport();
}

void TKsMediaplayer::Prior()
{
    if (FAtFirst)
        return;
    TMusicList *prior = item(FList.Prior());
    // When there is no prior item, Next moves the cursor back the same way.
    if (!prior) {
        FList.Next();
        return;
    }
    FPlayerFile = prior->path;
    playOrReport();
}

void TKsMediaplayer::PlayIndex(int index)
{
    TMusicList *at = item(FList.Items(index));
    // An index outside the list gives no item and nothing changes.
    if (!at)
        return;
    FPlayerFile = at->path;
    playOrReport();
}

void TKsMediaplayer::PlayByName(const QString &name)
{
    const QString wanted = asciiUpper(name);
    const int before = FList.CurrentIndex();
    // Walks the list with the shared cursor, so a match leaves the cursor on it. With duplicate
    // names the first one wins.
    for (TMusicList *m = item(FList.First()); m; m = item(FList.Next())) {
        if (asciiUpper(m->name) == wanted) {
            PlayIndex(FList.CurrentIndex());
            return;
        }
    }
    // Nothing of that name: the cursor goes back where it was.
    FList.First();
    // Rebuilds the old position from the top. With before 2, First lands on 0 and two Next calls
    // reach 2. With before -1, Prior steps off the first item.
    if (before < 0)
        FList.Prior(); // back to no item
    for (int i = 0; i < before; ++i)
        FList.Next();
}

QString TKsMediaplayer::CurrentName() const
{
    TMusicList *m = item(FList.Current());
    return m ? m->name : QString();
}

QString TKsMediaplayer::FormatTime(quint32 t) const
{
    // Times are milliseconds split into hours, minutes and seconds: 3723000 gives 01:02:03. For
    // paths ending in mpg, t is split as whole seconds and the hours are not padded.
    if (FPlayerFile.right(3).toLower() != QStringLiteral("mpg")) {
        return TwoDigits(t / 3600000) + QLatin1Char(':') + TwoDigits(t / 60000 % 60) + QLatin1Char(':')
               + TwoDigits(t / 1000 % 60);
    }
    return QString::number(t / 3600) + QLatin1Char(':') + TwoDigits(t / 60 % 60) + QLatin1Char(':') + TwoDigits(t % 60);
}

QString TKsMediaplayer::PositionText() const
{
    return FormatTime(Position()) + QLatin1Char('/') + FormatTime(Length());
}

quint32 TKsMediaplayer::Length() const
{
    const qint64 ms = FPlayer->lengthMs();
    // Zero or a negative (unknown) length reads as 0. This keeps the ratio and the text in the
    // window sane.
    return ms > 0 ? quint32(ms) : 0;
}

quint32 TKsMediaplayer::Position() const
{
    const qint64 ms = FPlayer->positionMs();
    return ms > 0 ? quint32(ms) : 0;
}

void TKsMediaplayer::SetPosition(quint32 position)
{
    // With nothing open the seek is skipped silently. A refused seek is only logged.
    if (FPlayer->isOpen() && !FPlayer->seek(position))
        qWarning().noquote() << QStringLiteral("chimecast: manual player cannot seek to %1 ms").arg(position);
}

quint32 TKsMediaplayer::GetVolume() const
{
    // The word is shared by the whole process, so changes here also reach the other players.
    return ProcessVolume::instance().word();
}

void TKsMediaplayer::SetVolume(quint32 word)
{
    ProcessVolume::instance().setWord(word);
}

void TKsMediaplayer::SetMute(bool on)
{
    FMute = on;
    // Muting writes 0 to the shared word.
    SetVolume(on ? 0 : GetVolume());
}

bool TKsMediaplayer::timerRunning() const
{
    return FTimer->isActive();
}

bool TKsMediaplayer::opened() const
{
    return FPlayer->isOpen();
}

void TKsMediaplayer::TimerTick()
{
    // Emits without changing anything else.
    Q_EMIT OnPlay(Position(), Length());
}

void TKsMediaplayer::TrackEnded()
{
    switch (PlayMode) {
    case TPlayMode::pmRandom:
        // An empty list plays nothing. Otherwise the index comes from random_ limited to the
        // list's count.
        if (FList.Count() > 0)
            PlayIndex(random_.next(FList.Count()));
        break;
    case TPlayMode::pmLoop:
        // Loop wraps to the first item after the last one. Order stops there instead.
        if (FAtLast)
            PlayIndex(0);
        else
            Next();
        break;
    case TPlayMode::pmSingleLoop: PlayIndex(FList.CurrentIndex()); break;
    case TPlayMode::pmOrder:
        if (FAtLast)
            Stop();
        else
            Next();
        break;
    }
    // Reports progress once more, so the window shows the new track's zero time, or the stop, at
    // once.
    Q_EMIT OnPlay(Position(), Length());
}

bool TKsMediaplayer::StartRecord()
{
    RecordFormat format;
    format.channels = RecordOption_.channels();
    format.bits = RecordOption_.bits();
    format.rate = RecordOption_.Rate();
    const QString path = RecordOption_.targetPath();
    QString error;
    // The path comes from the record options, and a start failure keeps the recorder's own
    // message.
    if (!FRecorder->start(path, format, &error)) {
        lastError_ = error;
        qWarning().noquote() << QStringLiteral("chimecast: recording into %1 cannot start: %2").arg(path, error);
        return false;
    }
    recordPath_ = path;
    // Polling begins only once the recorder has actually started.
    recordCheck_->start();
    qInfo().noquote() << QStringLiteral("chimecast: recording into %1").arg(path);
    return true;
}

bool TKsMediaplayer::StopRecord()
{
    // Polling stops first, so no failure report can follow a stop the user asked for.
    recordCheck_->stop();
    if (!FRecorder->isRecording())
        return true;
    QString error;
    if (!FRecorder->stop(&error)) {
        lastError_ = error;
        qWarning().noquote() << QStringLiteral("chimecast: recording %1 not finished: %2").arg(recordPath_, error);
        return false;
    }
    qInfo().noquote() << QStringLiteral("chimecast: recording saved to %1 (%2 bytes of samples)")
                             .arg(recordPath_)
                             .arg(FRecorder->dataBytes());
    return true;
}

bool TKsMediaplayer::recording() const
{
    return FRecorder->isRecording();
}

void TKsMediaplayer::RecordCheckTick()
{
    QString reason;
    // A true result means the recording broke off by itself. Polling then stops, so it is reported
    // once.
    if (!FRecorder->checkFailure(&reason))
        return;
    recordCheck_->stop();
    qWarning().noquote() << QStringLiteral("chimecast: recording into %1 ended: %2").arg(recordPath_, reason);
    Q_EMIT OnRecordFailed(reason, recordPath_);
}

void TKsMediaplayer::ClearList()
{
    // The list holds raw pointers it does not own, so the items are deleted before the list is
    // cleared.
    for (int i = 0; i < FList.Count(); ++i)
        delete item(FList.Items(i));
    FList.Clear();
}

void TKsMediaplayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Lets the window re-place the seek knob whenever the component's size changes.
    Q_EMIT OnResize();
}
