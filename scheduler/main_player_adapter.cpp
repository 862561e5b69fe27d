/*
 * Adapts the scheduler's player calls to the main player panel and the stream player, and passes
 * on what both report to the running programme. The constructor adds a hidden stream panel to the
 * panel's group box and connects the players' signals. Each handler calls outcome() when its
 * signal arrives and does nothing when that gives none. The other methods forward to the panel's
 * player, its play list and controls, or the stream player. MediaFolderScanner turns a mask into
 * the extension that ScanMediaFiles takes.
 */
#include "scheduler/main_player_adapter.h"

#include "core/logging.h"

#include "player/folder_scan.h"
#include "player/main_player.h"
#include "player/main_player_panel.h"
#include "scheduler/programme_outcome.h"
#include "scheduler/stream_player.h"

#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QSlider>
#include <QVBoxLayout>

MainPlayerBroadcastAdapter::MainPlayerBroadcastAdapter(MainPlayerPanel &panel, StreamPlayer &stream)
    : panel_(panel),
      stream_(stream)
{
    // Panel8 is the context object of every connection below, so each connection ends when Panel8
    // is destroyed with the group box.
    Panel8 = new QWidget(panel.GroupBox1);
    Panel8->setObjectName(QStringLiteral("Panel8"));
    auto *layout = new QVBoxLayout(Panel8);
    auto *title = new QLabel(QStringLiteral("网络广播"), Panel8);
    w1 = new QLabel(Panel8);
    w1->setObjectName(QStringLiteral("w1"));
    w1->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(w1);
    layout->addStretch();
    // The panel is added to the group box only when the box has a layout, and it stays hidden
    // until showStreamPanel(true).
    if (QLayout *groupLayout = panel.GroupBox1->layout())
        groupLayout->addWidget(Panel8);
    Panel8->hide();

    // The player tells the running programme whether its items sound, as its engines tell
    // it: a track began to sound, or could not be played (the sound device, or the file).
    MainPlayer &player = panel_.player();
    QObject::connect(&player, &MainPlayer::trackStarted, Panel8, [this](const QString &path) {
        if (ProgrammeReports *o = outcome())
            o->itemPlayed(path);
    });
    QObject::connect(&player, &MainPlayer::trackFailed, Panel8,
                     [this](const QString &path, const QString &reason, bool soundDevice) {
                         // A sound-device fault is reported as an output failure rather than as a
                         // failure of the item, so the file is not blamed for the device.
                         ProgrammeReports *o = outcome();
                         if (o && soundDevice)
                             o->outputFailed();
                         else if (o)
                             o->itemFailed(path, reason);
                     });

    // What went to the sound device, track by track and stretch by stretch of a stream: the
    // running programme adds it up as the proof that it was heard.
    QObject::connect(&player, &MainPlayer::trackLevel, Panel8, [this](const RingLevel &level) {
        if (ProgrammeReports *o = outcome())
            o->levelMeasured(level);
    });
    QObject::connect(&stream_, &StreamPlayer::level, Panel8, [this](const RingLevel &level) {
        if (ProgrammeReports *o = outcome())
            o->levelMeasured(level);
    });

    // The stream tells the running programme whether it sounds.
    QObject::connect(&stream_, &StreamPlayer::sounding, Panel8, [this] {
        if (ProgrammeReports *o = outcome())
            o->streamPlayed();
    });
    QObject::connect(&stream_, &StreamPlayer::stopped, Panel8, [this](const QString &reason) {
        // A stop counts as a failure only when the stream never sounded; a stream that played and
        // then ended is not reported as failed.
        if (ProgrammeReports *o = outcome(); o && !stream_.sounded())
            o->streamFailed(reason);
    });
}

void MainPlayerBroadcastAdapter::setLoopMode(bool on)
{
    panel_.player().setLoopMode(on);
}

void MainPlayerBroadcastAdapter::setRandomMode(bool on)
{
    panel_.player().setRandomMode(on);
}

// QSlider::setValue emits no change for the value it already holds, so in that case the handler is
// called directly, and the volume is applied either way.
void MainPlayerBroadcastAdapter::setVolumePosition(int position)
{
    // The change handler runs also when the slider already stands there.
    if (panel_.TrackBar1->value() == position)
        panel_.TrackBar1Change();
    else
        panel_.TrackBar1->setValue(position);
}

void MainPlayerBroadcastAdapter::clearPlayList()
{
    panel_.player().playList().clear();
}

void MainPlayerBroadcastAdapter::appendToPlayList(const QStringList &paths)
{
    panel_.player().playList().append(paths);
}

void MainPlayerBroadcastAdapter::selectFirstItem()
{
    PlayList &list = panel_.player().playList();
    list.setItemIndex(list.itemIndex() + 1);
}

void MainPlayerBroadcastAdapter::pressPlay()
{
    panel_.player().BitBtn2Click();
}

void MainPlayerBroadcastAdapter::pressStop()
{
    panel_.player().BitBtn4Click();
}

void MainPlayerBroadcastAdapter::playUrl(const QString &url)
{
    // The address is shown before playing, so the panel shows what was tried even when play fails.
    w1->setText(url);
    // A stream that cannot start is logged and reported to the running programme as failed at
    // once.
    if (!stream_.play(url)) {
        qCWarning(lcScheduler).noquote()
            << QStringLiteral("network programme not started: %1").arg(stream_.lastError());
        if (ProgrammeReports *o = outcome())
            o->streamFailed(stream_.lastError());
    }
}

void MainPlayerBroadcastAdapter::stopUrl()
{
    stream_.stop();
}

void MainPlayerBroadcastAdapter::showStreamPanel(bool shown)
{
    // The stream panel takes turns with the play list and Panel1: when one is shown, the others
    // are hidden.
    Panel8->setVisible(shown);
    panel_.CheckListBox1->setVisible(!shown);
    panel_.Panel1->setVisible(!shown);
}

void MainPlayerBroadcastAdapter::setPlayListCaption(const QString &caption)
{
    panel_.GroupBox1->setTitle(caption);
}

QStringList MediaFolderScanner::scan(const QString &folder, const QString &mask)
{
    QStringList out;
    QString extension = mask;
    // "*.mp3" becomes "mp3"; a mask without that prefix is passed on as it stands.
    if (extension.startsWith(QStringLiteral("*.")))
        extension = extension.mid(2);
    ScanMediaFiles(folder, extension, out);
    return out;
}
