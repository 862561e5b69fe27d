/*
 * Drives the main player's list over two engines. Each track goes to the library or the media
 * layer by its path's kind; form3mp3 opens and plays it, and mp3Engine_ remembers which engine
 * holds it. Engine signals come back through onStarted, onEnded and onFailed. These act only for
 * the current track (isCurrent) and go on through trackOver, or drop a failed item in
 * trackCannotPlay. The button handlers and Timer1Timer keep the visible state (elapsed seconds,
 * gauge, time texts, red buttons) and emit changed for the view.
 */
#include "player/main_player.h"

#include "core/logging.h"
#include "player/media_kinds.h"

#include <QFileInfo>

namespace {

const QString kZeroTime = QStringLiteral("00:00:00");
const QString kTitleMark = QStringLiteral("music");

} // namespace

// Steps the 32-bit seed, wrapping on overflow. It then scales the seed into 0 ... count-1 by
// multiplying by count and keeping the high 32 bits: a seed of 0x80000000 with count 10 gives 5. A
// count of 0 gives 0.
int PlayerRandom::next(int count)
{
    seed_ = seed_ * 134775813u + 1u;
    return int((quint64(seed_) * quint64(count)) >> 32);
}

// Negative seconds show as zero, and 3725 gives 01:02:05. Hours do not wrap, so 360000 gives
// 100:00:00.
QString playerTimeText(int secs)
{
    if (secs < 0)
        secs = 0;
    return QString::asprintf("%02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
}

MainPlayer::MainPlayer(PlayList &list, Playback &library, Playback &media, QObject *parent)
    : QObject(parent),
      list_(list),
      library_(library),
      media_(media),
      edit1_(kZeroTime),
      edit2_(kZeroTime)
{
    // Both engines feed the same handlers. Each lambda passes the engine that signalled, so
    // isCurrent can drop news from the engine not holding the current track.
    for (Playback *engine : {&library_, &media_}) {
        connect(engine, &Playback::started, this, [this, engine] { onStarted(engine); });
        connect(engine, &Playback::ended, this,
                [this, engine](PlaybackEnd reason, const QString &error) { onEnded(engine, reason, error); });
        connect(engine, &Playback::failed, this,
                [this, engine](PlaybackFault fault, const QString &error) { onFailed(engine, fault, error); });
        connect(engine, &Playback::deviceReport, this, &MainPlayer::trackLevel);
    }
}

void MainPlayer::setTitleAccess(std::function<QString()> read, std::function<void(const QString &)> write)
{
    readTitle_ = std::move(read);
    writeTitle_ = std::move(write);
}

void MainPlayer::setLoopMode(bool on)
{
    if (loopMode_ == on)
        return;
    loopMode_ = on;
    Q_EMIT modesChanged();
}

void MainPlayer::setRandomMode(bool on)
{
    if (randomMode_ == on)
        return;
    randomMode_ = on;
    Q_EMIT modesChanged();
}

void MainPlayer::setTimer1(bool active)
{
    if (timer1Active_ == active)
        return;
    timer1Active_ = active;
    Q_EMIT Timer1Changed(active);
}

void MainPlayer::time2()
{
    edit2_ = playerTimeText(elapsedSecs_);
}

bool MainPlayer::isCurrent(const Playback *engine) const
{
    // True only while playing, for the engine form3mp3 last chose, and only while that engine
    // still has the current path open. News about an earlier track fails one of these tests.
    return playing_ && !currentPath_.isEmpty() && engine == (mp3Engine_ ? &library_ : &media_)
           && engine->source() == currentPath_;
}

bool MainPlayer::form3mp3()
{
    const QString path = currentPath_;
    const PlayEngine kind = engineForPath(path);
    if (kind == PlayEngine::None)
        return false;
    const bool onLibrary = kind == PlayEngine::Library;
    Playback &engine = onLibrary ? library_ : media_;
    Playback &other = onLibrary ? media_ : library_;
    // What the other engine plays stops first; the engine itself ends its last track as
    // it opens this one.
    if (playing_ && mp3Engine_ != onLibrary)
        other.close();
    mp3Engine_ = onLibrary;
    QString why;
    PlaybackFault fault = PlaybackFault::Source;
    // A refusal from open or play sends no signal, so it is handled here. With playing_ true, if
    // trackCannotPlay goes on to an item of the other kind, form3mp3 closes the engine that
    // refused.
    if (!engine.open(path, &why, &fault) || !engine.play(&why, &fault)) {
        playing_ = true; // the failure is this track's: the list may go on after it
        return trackCannotPlay(fault, why);
    }
    playing_ = true;
    // time reads the length the engine knows now. The library knows it only once play has started
    // the file, which is why this follows play.
    time();
    return true;
}

// The engine's fault decides first, then the file system's view of the path. A Source fault on a
// file that exists and can be read gets the last, general text.
QString MainPlayer::failureText(PlaybackFault fault, const QString &path)
{
    if (fault == PlaybackFault::SoundDevice)
        return QStringLiteral("没有声卡或声卡被占用");
    if (fault == PlaybackFault::Format)
        return QStringLiteral("文件已损坏或不是音频文件");
    const QFileInfo file(path);
    if (!file.isFile())
        return QStringLiteral("文件不存在");
    if (!file.isReadable())
        return QStringLiteral("文件无法读取");
    return QStringLiteral("文件无法播放");
}

bool MainPlayer::trackCannotPlay(PlaybackFault fault, const QString &why)
{
    const QString path = currentPath_;
    const QString reason = failureText(fault, path);
    status_ = QStringLiteral("无法播放 %1：%2").arg(QFileInfo(path).fileName(), reason);
    soundDeviceFailed_ = fault == PlaybackFault::SoundDevice;
    qCWarning(lcPlayer).noquote() << QStringLiteral("%1 not played: %2").arg(path, why);
    Q_EMIT trackFailed(path, QStringLiteral("%1：%2").arg(reason, path), soundDeviceFailed_);
    // The failed item leaves the list (only the selected item, and only when it is the
    // track that failed); the selection moves to the item before it, so the list goes on
    // with the item that followed it.
    const int index = list_.itemIndex();
    // Example: with list A, B, C and B selected and failing, B is removed and the selection moves
    // to A (index 0). next is then 1, which is now C.
    const bool listItem = index >= 0 && list_.item(index) == path;
    if (listItem) {
        list_.removeAt(index);
        list_.setItemIndex(index - 1);
    }
    const int next = list_.itemIndex() + 1;
    // A path that is not the selected list item, such as a file opened by openFile before it is
    // appended, always stops here.
    if (listItem && !list_.isEmpty() && (loopMode_ || randomMode_ || next < list_.count()))
        return trackOver();
    // Nothing is left to play after it: the player stops as the Stop button stops it,
    // rather than sitting in "playing" with nothing playing.
    playing_ = false;
    currentEngine().close();
    edit1_ = kZeroTime;
    gaugeValue_ = 0;
    elapsedSecs_ = 0;
    time2();
    playRed_ = false;
    pauseRed_ = false;
    setTimer1(false);
    currentPath_.clear();
    return false;
}

void MainPlayer::time()
{
    elapsedSecs_ = 0;
    gaugeValue_ = 0;
    // A length of -1 (unknown) leaves the totals at 0 and lengthKnown_ false, so Timer1Timer
    // counts without a cap. A length of 125 400 ms gives 125 s, shown as 00:02:05.
    const qint64 ms = currentEngine().lengthMs();
    lengthKnown_ = ms >= 0;
    totalSecs_ = lengthKnown_ ? int(ms / 1000) : 0;
    totalText_ = playerTimeText(totalSecs_);
    edit1_ = totalText_;
    gaugeMax_ = totalSecs_;
    time2();
}

bool MainPlayer::play()
{
    // A path that no engine plays clears the current track and returns false without touching
    // either engine.
    if (engineForPath(currentPath_) == PlayEngine::None) {
        currentPath_.clear();
        return false;
    }
    if (!form3mp3())
        return false;
    setTimer1(true);
    return true;
}

void MainPlayer::onStarted(Playback *engine)
{
    if (isCurrent(engine))
        Q_EMIT trackStarted(currentPath_);
}

void MainPlayer::onEnded(Playback *engine, PlaybackEnd reason, const QString &error)
{
    // A track stopped by this player (Stop, another track) needs nothing more.
    if (reason == PlaybackEnd::Stopped || !isCurrent(engine))
        return;
    if (reason == PlaybackEnd::Error) {
        status_ = QStringLiteral("%1 播放中断").arg(QFileInfo(currentPath_).fileName());
        qCWarning(lcPlayer).noquote() << QStringLiteral("%1 broke off: %2").arg(currentPath_, error);
    }
    // A natural end and a break-off both go on to the next item, as loop and random mode allow.
    trackOver();
    Q_EMIT changed();
}

void MainPlayer::onFailed(Playback *engine, PlaybackFault fault, const QString &error)
{
    if (!isCurrent(engine))
        return;
    if (trackCannotPlay(fault, error))
        setTimer1(true);
    Q_EMIT changed();
}

void MainPlayer::BitBtn2Click()
{
    // Resuming from pause: the current engine continues from its held position, and the list
    // selection does not move.
    if (pauseRed_) {
        currentEngine().play();
        playing_ = true;
        setTimer1(true);
        pauseRed_ = false;
        playRed_ = true;
        Q_EMIT changed();
        return;
    }
    if (list_.isEmpty())
        return;
    // With no selection, Play starts the first item.
    if (list_.itemIndex() < 0)
        list_.setItemIndex(0);
    currentPath_ = list_.item(list_.itemIndex());
    if (form3mp3()) {
        setTimer1(true);
        playRed_ = true;
    }
    Q_EMIT changed();
}

void MainPlayer::BitBtn3Click()
{
    if (!playing_)
        return;
    // The engine paused follows the path's kind through pausesOnMediaLayer, not mp3Engine_.
    if (pausesOnMediaLayer(currentPath_))
        media_.pause();
    else
        library_.pause();
    setTimer1(false);
    pauseRed_ = true;
    playRed_ = false;
    Q_EMIT changed();
}

void MainPlayer::BitBtn4Click()
{
    if (!playing_)
        return;
    playing_ = false;
    edit1_ = kZeroTime;
    gaugeValue_ = 0;
    elapsedSecs_ = 0;
    time2();
    // The library is only stopped and keeps its source open; the media layer is closed, which
    // releases its source.
    if (mp3Engine_)
        library_.stop();
    else
        media_.close();
    playRed_ = false;
    pauseRed_ = false;
    setTimer1(false);
    currentPath_.clear();
    Q_EMIT changed();
}

void MainPlayer::startItem(int index)
{
    list_.setItemIndex(index);
    currentPath_ = list_.item(index);
    if (play()) {
        time2();
        playing_ = true;
    }
    Q_EMIT changed();
}

void MainPlayer::nextClick()
{
    if (list_.isEmpty())
        return;
    const int index = list_.itemIndex();
    // At the last item, Next restarts the same item rather than wrapping. With no selection (-1),
    // it starts item 0.
    startItem(index + 1 == list_.count() ? index : index + 1);
}

void MainPlayer::BitBtn29Click()
{
    if (list_.isEmpty())
        return;
    const int index = list_.itemIndex();
    // With the first item selected or nothing selected, Previous starts item 0.
    startItem(index <= 0 ? 0 : index - 1);
}

void MainPlayer::CheckListBox1DblClick()
{
    if (list_.isEmpty())
        return;
    if (list_.itemIndex() < 0)
        list_.setItemIndex(0);
    currentPath_ = list_.item(list_.itemIndex());
    if (form3mp3())
        setTimer1(true);
    Q_EMIT changed();
}

void MainPlayer::blinkTitle()
{
    if (!readTitle_ || !writeTitle_)
        return;
    QString title = readTitle_();
    // Each call toggles the mark at the start of the window title, so the title alternates on
    // every timer tick.
    if (title.startsWith(kTitleMark))
        title.remove(0, kTitleMark.size());
    else
        title.prepend(kTitleMark);
    writeTitle_(title);
}

void MainPlayer::stopAtEndOfList()
{
    setTimer1(false);
    edit1_ = kZeroTime;
    gaugeValue_ = 0;
    elapsedSecs_ = 0;
    time2();
    // The media layer is stopped and then closed; the library is only stopped.
    if (mp3Engine_) {
        library_.stop();
    } else {
        media_.stop();
        media_.close();
    }
    currentPath_.clear();
}

void MainPlayer::Timer1Timer()
{
    // The clock holds at the track's length until its engine says it is over (a length
    // is whole seconds, the track a little longer).
    if (lengthKnown_ && elapsedSecs_ >= totalSecs_)
        return;
    // The gauge and the elapsed count move together, one step per tick.
    ++elapsedSecs_;
    ++gaugeValue_;
    time2();
    blinkTitle();
    Q_EMIT changed();
}

bool MainPlayer::trackOver()
{
    const int count = list_.count();
    const int index = list_.itemIndex();
    int next = -1;
    if (randomMode_ && count > 0) {
        // Random play never returns to the first item; with a single item that item is
        // the only choice and plays again.
        next = 0;
        if (count > 1) {
            // Redraws until the index is nonzero: with count 3, the result is 1 or 2.
            do
                next = random_.next(count);
            while (next == 0);
        }
    } else if (!randomMode_ && count > 0 && index != count - 1) {
        // With no selection (-1), the following item is item 0.
        next = index + 1;
    } else if (!randomMode_ && count > 0 && loopMode_) {
        // At the last item, loop mode wraps to the first item; otherwise next stays -1 and the
        // list stops.
        next = 0;
    }
    if (next < 0) {
        stopAtEndOfList();
        return false;
    }
    list_.setItemIndex(next);
    currentPath_ = list_.item(next);
    // On a refusal, form3mp3 returns trackCannotPlay's answer, so true can mean a later item has
    // taken over.
    if (!form3mp3())
        return false;
    setTimer1(true);
    return true;
}

void MainPlayer::openFile(const QString &path)
{
    if (path.isEmpty())
        return;
    currentPath_ = path;
    if (!play()) {
        Q_EMIT changed();
        return;
    }
    playing_ = true;
    // Only a file that started is appended. The selection moves one item forward; with the last of
    // three items selected (index 2), it lands on the new entry at 3.
    list_.append(path);
    list_.setItemIndex(list_.itemIndex() + 1);
    Q_EMIT changed();
}

void MainPlayer::BitBtn7Click()
{
    // Clears only the list; what is playing is not stopped.
    list_.clear();
    Q_EMIT changed();
}
