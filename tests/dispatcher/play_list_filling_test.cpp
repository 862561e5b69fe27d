/*
 * Tests fillPlayList, which loads the main player for one of today's entries according to its
 * kind: a single file, a saved song list, a scanned folder or a network address. Every case starts
 * from a fresh player rig and checks the list, the selected item, the stream panel and the stream
 * URL, and that nothing was started.
 */
#include "fakes.h"

#include "scheduler/play_list_filling.h"

#include <gtest/gtest.h>

namespace {

class PlayListFilling : public ::testing::Test
{
protected:
    // Only kind and path are set, so the test shows that filling reads no other fields of the
    // entry.
    TodayEntry entry(const QString &kind, const QString &path)
    {
        TodayEntry e;
        e.wjbz = kind;
        e.wjpath = path;
        return e;
    }
    TodayTable t;
    MainPlayerRig player{t.dir.filePath(QStringLiteral("mplay.dll"))};
    MediaFolderScanner scanner;
};

} // namespace

TEST_F(PlayListFilling, FolderListsMp3ThenWavThenMidiAndSkipsTheRest)
{
    const QString c = t.file(QStringLiteral("music/c.mid"));
    const QString b = t.file(QStringLiteral("music/b.wav"));
    const QString a = t.file(QStringLiteral("music/a.mp3"));
    const QString d = t.file(QStringLiteral("music/sub/d.mp3"));
    const QString capital = t.file(QStringLiteral("music/B.mp3")); // names sort without regard to case
    t.file(QStringLiteral("music/notes.txt"));
    // The leftover item and the shown stream panel show that a fill first empties the list and
    // hides the panel.
    player.playList.append(QStringLiteral("/left/over.mp3"));
    player.adapter.showStreamPanel(true);
    player.recordListChanges();

    fillPlayList(entry(QStringLiteral("3"), t.dir.filePath(QStringLiteral("music"))), player.broadcast(), t.songLists(),
                 scanner);
    // The mp3 files from all subfolders come first, then the wav files, then the midi files;
    // within a kind, names sort without regard to case, so a, B, then sub/d. The text file is
    // dropped.
    EXPECT_EQ(player.list(), (QStringList{a, capital, d, b, c}));
    EXPECT_EQ(player.itemIndex(), 0);
    EXPECT_FALSE(player.streamPanelShown());
    // The list (and with it its file) changes at the emptying and once more after the last
    // file; the file holds the list.
    ASSERT_EQ(player.listChanges.size(), 2);
    EXPECT_TRUE(player.listChanges.front().isEmpty());
    EXPECT_EQ(player.listChanges.back(), (QStringList{a, capital, d, b, c}));
    QFile file(player.playList.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), (QStringList{a, capital, d, b, c}.join(QLatin1Char('\n')) + QLatin1Char('\n')));
}

TEST_F(PlayListFilling, EachKindFillsFromItsSource)
{
    const QString one = t.file(QStringLiteral("one.mp3"));
    const QString s1 = t.file(QStringLiteral("songs/z-first.mp3"));
    const QString s3 = t.file(QStringLiteral("songs/a-third.wav"));
    t.addSong(QStringLiteral("课间"), s1);
    t.addSong(QStringLiteral("课间"), t.dir.filePath(QStringLiteral("songs/missing.mp3")));
    t.addSong(QStringLiteral("课间"), s3);
    t.addSong(QStringLiteral("别的"), one);
    t.addSong(QStringLiteral("课间"), t.dir.filePath(QStringLiteral("songs"))); // a folder is not a song

    struct Case
    {
        const char *what;
        TodayEntry e;
        QStringList list;
        bool streamPanel;
        QString url;
    };
    // Song list 课间 keeps only existing files, in the order they were added; its missing file, its
    // folder entry and the song of the other list are left out. An unknown kind, a missing source
    // or a network address leaves the list empty.
    const Case cases[] = {
        {"existing file", entry(QStringLiteral("1"), one), {one}, false, {}},
        {"missing file", entry(QStringLiteral("1"), t.dir.filePath(QStringLiteral("gone.mp3"))), {}, false, {}},
        {"song list in iid order", entry(QStringLiteral("2"), QStringLiteral("课间")), {s1, s3}, false, {}},
        {"unknown song list", entry(QStringLiteral("2"), QStringLiteral("无此列表")), {}, false, {}},
        {"missing folder", entry(QStringLiteral("3"), t.dir.filePath(QStringLiteral("nowhere"))), {}, false, {}},
        {"network address",
         entry(QStringLiteral("4"), QStringLiteral("http://127.0.0.1:8000/a")),
         {},
         true,
         QStringLiteral("http://127.0.0.1:8000/a")},
        {"unknown kind", entry(QStringLiteral("9"), one), {}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MainPlayerRig p;
        fillPlayList(c.e, p.broadcast(), t.songLists(), scanner);
        EXPECT_EQ(p.list(), c.list);
        EXPECT_EQ(p.itemIndex(), c.list.isEmpty() ? -1 : 0);
        EXPECT_EQ(p.streamPanelShown(), c.streamPanel);
        EXPECT_EQ(p.streaming(), !c.url.isEmpty());
        EXPECT_EQ(p.streamUrl(), c.url);
        // A fill only loads and selects; starting to play is left to whoever calls it.
        EXPECT_TRUE(p.starts().isEmpty());
    }
}
