#pragma once

// The scheduler's player side as the main window wires it: the real play list, main player,
// panel, stream player and adapter, over playbacks that stand in only for the sound devices
// (the library's, the media layer's and the network stream's): a track sounds as soon as it
// is played and ends only when the test says so, so a programme's items sound as long as it
// runs. The folder scan is the real one. Also today's working table in a fresh program folder.

#include "scheduler/broadcast_player.h"
#include "scheduler/programme_outcome.h"
#include "db/dbhouse.h"
#include "db/sql_catalogue.h"
#include "db/song_list_store.h"
#include "db/timetable_store.h"
#include "player/main_player.h"
#include "player/main_player_panel.h"
#include "player/play_list.h"
#include "scheduler/main_player_adapter.h"
#include "scheduler/play_list_filling.h"
#include "scheduler/stream_player.h"
#include "support/today_rows.h"
#include "tests/player/player_fakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QSlider>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <memory>
#include <optional>

class MainPlayerRig
{
public:
    // `listFile`: the play-list file (empty: the list is kept in memory only).
    explicit MainPlayerRig(const QString &listFile = {})
        : playList(listFile),
          player(playList, library, media),
          panel(player),
          stream(std::make_unique<FakePlayback>(QStringLiteral("stream"))),
          adapter(panel, stream)
    {
        streamDevice = static_cast<FakePlayback *>(&stream.playback());
    }

    // What the scheduler drives.
    BroadcastPlayer &broadcast() { return adapter; }

    // What it left behind.
    QString current() const { return player.currentPath(); }
    // A track has been started and not stopped (also while paused).
    bool playing() const { return player.playing(); }
    bool paused() const { return player.pauseCaptionRed(); }
    // A track sounds on one of the devices.
    bool sounding() const { return library.sounding() || media.sounding(); }
    QStringList list() const { return playList.items(); }
    int itemIndex() const { return playList.itemIndex(); }
    bool loopMode() const { return player.loopMode(); }
    bool randomMode() const { return player.randomMode(); }
    int volume() const { return panel.TrackBar1->value(); }
    QString caption() const { return panel.GroupBox1->title(); }
    bool streaming() const { return stream.isPlaying(); }
    QString streamUrl() const { return stream.url(); }
    bool streamPanelShown() const { return !adapter.Panel8->isHidden(); }
    // Tracks started on either device, in order.
    QStringList starts() const { return library.opened + media.opened; }

    // --- The test's hand on the devices ---
    // Files neither device can play (they hold no sound).
    void refuse(const QStringList &paths)
    {
        for (const QString &path : paths) {
            library.refuse[path] = PlaybackFault::Format;
            media.refuse[path] = PlaybackFault::Format;
        }
    }
    // There is no sound device: every track is refused.
    void noSoundDevice()
    {
        library.refuseAll = PlaybackFault::SoundDevice;
        media.refuseAll = PlaybackFault::SoundDevice;
    }
    // Plays a track by hand, as from the list's double-click, and pauses it when asked.
    void playByHand(const QString &path, bool pause = false)
    {
        playList.append(path);
        playList.setItemIndex(playList.count() - 1);
        player.CheckListBox1DblClick();
        QCoreApplication::processEvents();
        if (pause)
            player.BitBtn3Click();
    }
    // Records the list's items after each change of them (each change is written to the
    // list's file once); `listChanges` holds them.
    void recordListChanges()
    {
        playList.setOnChange([this] {
            if (listChanges.isEmpty() || listChanges.last() != playList.items())
                listChanges.append(playList.items());
        });
    }
    // Everything stops and the list is emptied, as after a new start of the program.
    void reset()
    {
        player.BitBtn4Click();
        stream.stop();
        adapter.showStreamPanel(false);
        adapter.setPlayListCaption(QStringLiteral("播放列表"));
        playList.clear();
        library.opened.clear();
        media.opened.clear();
    }

    FakePlayback library{QStringLiteral("lib")};
    FakePlayback media{QStringLiteral("media")};
    PlayList playList;
    MainPlayer player;
    MainPlayerPanel panel;
    StreamPlayer stream;
    FakePlayback *streamDevice = nullptr; // owned by `stream`
    MainPlayerBroadcastAdapter adapter;
    QList<QStringList> listChanges;
};

// A fresh program folder whose database (made from the schema) holds today's working
// table and saved song lists.
class TodayTable
{
public:
    TodayTable() { openProgramDatabase(); }

    struct Row
    {
        QString jmmc;
        QString kssj;
        QString jssj;
        QString wjbz = QStringLiteral("1");
        QString wjpath;
        QString bffs = QStringLiteral("顺序播放");
        double yldx = 100;
        QString over = QStringLiteral("N");
    };

    // Inserts a row of today's timetable; returns its iid. Rows are numbered in the
    // order they are added, so add them by start time.
    int add(const Row &r)
    {
        TodayRow row;
        row.sjmc = sjmc;
        row.jmmc = r.jmmc;
        row.kssj = r.kssj;
        row.jssj = r.jssj;
        row.wjbz = r.wjbz;
        row.wjpath = r.wjpath;
        row.bffs = r.bffs;
        row.yldx = r.yldx;
        row.over = r.over;
        row.ixh = ++rows_;
        return insertTodayRow(row);
    }

    void addSong(const QString &lbmc, const QString &path) { insertSavedSong(lbmc, path); }

    // Empties today's table.
    void clear() { clearToday(); }

    // Notes in the database that its rows are those of `date`, as the bell core does.
    void belongTo(const QDate &date)
    {
        QSqlQuery q(QSqlDatabase::database(dbhouse().connectionName()));
        q.exec(QStringLiteral("update b_jrzt set rq='%1',sjmc='%2' where iid=1")
                   .arg(date.toString(QStringLiteral("yyyy-MM-dd")), sjmc));
    }

    // The songs of saved lists, as the programme player's fill reads them.
    SongListLookup songLists()
    {
        return [](const QString &lbmc) { return SongListStore(dbhouse()).songPaths(lbmc); };
    }

    // over and bfzt of one row.
    std::pair<QString, QString> state(int iid) { return todayRowState(iid); }

    // A file that exists under the program folder.
    QString file(const QString &relative)
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("x");
        return path;
    }

    FreshProgramFolder dir;
    QString sjmc = QStringLiteral("时间表1");

private:
    int rows_ = 0;
};
