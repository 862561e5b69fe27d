/*
 * Fills the player for one of today's entries according to its wjbz: "1" is one file, "2" is the
 * songs a list lookup returns, "3" is MP3, WAV and MIDI files scanned from a folder, and "4" is a
 * stream address. Only paths that exist as files are kept. fillPlayList gathers the files and
 * applies them, and when it returns 0, emptyProgrammeReason tells why nothing can play.
 */
#include "scheduler/play_list_filling.h"

#include "db/as_run_log.h"

#include <QDir>
#include <QFileInfo>

namespace {

void appendExisting(QStringList &out, const QStringList &paths)
{
    // Empty paths and paths that are not existing regular files are dropped; the rest keep their
    // order.
    for (const QString &path : paths)
        if (!path.isEmpty() && QFileInfo(path).isFile())
            out.append(path);
}

} // namespace

QStringList programmeFiles(const TodayEntry &entry, const SongListLookup &songLists, FolderScanner &scanner)
{
    QStringList files;
    const QString &kind = entry.wjbz;
    if (kind == QStringLiteral("1")) {
        appendExisting(files, {entry.wjpath});
    } else if (kind == QStringLiteral("2")) {
        appendExisting(files, songLists(entry.wjpath));
    } else if (kind == QStringLiteral("3")) {
        // All MP3 files first, then WAV, then MIDI.
        for (const QString &mask : {QStringLiteral("*.mp3"), QStringLiteral("*.wav"), QStringLiteral("*.mid")})
            appendExisting(files, scanner.scan(entry.wjpath, mask));
    }
    return files;
}

QString emptyProgrammeReason(const TodayEntry &entry, const SongListLookup &songLists)
{
    const QString &kind = entry.wjbz;
    if (kind == QStringLiteral("1"))
        return AsRunReason::fileMissing(entry.wjpath);
    if (kind == QStringLiteral("2")) {
        const QStringList songs = songLists(entry.wjpath);
        if (songs.isEmpty())
            return QStringLiteral("歌曲列表不存在或是空的：%1").arg(entry.wjpath);
        // The list exists but none of its songs is a file, so the first song is named as missing.
        return AsRunReason::listEmpty + QStringLiteral("（") + AsRunReason::fileMissing(songs.first())
               + QStringLiteral("）");
    }
    if (kind == QStringLiteral("3")) {
        if (entry.wjpath.isEmpty() || !QDir(entry.wjpath).exists())
            return QStringLiteral("文件夹不存在：%1").arg(entry.wjpath);
        return AsRunReason::folderEmpty;
    }
    // Any other wjbz, "4" included, gets this generic reason.
    return QStringLiteral("节目类型“%1”无法播放").arg(kind);
}

void applyPlayList(const TodayEntry &entry, const QStringList &files, BroadcastPlayer &player)
{
    player.clearPlayList();
    const QString &kind = entry.wjbz;
    if (kind == QStringLiteral("4")) {
        player.showStreamPanel(true);
        player.playUrl(entry.wjpath);
    } else {
        // Kinds other than "1" to "4" leave the panel as it is.
        if (kind == QStringLiteral("1") || kind == QStringLiteral("2") || kind == QStringLiteral("3"))
            player.showStreamPanel(false);
        if (!files.isEmpty())
            player.appendToPlayList(files);
    }
    // Called for every kind, a stream included.
    player.selectFirstItem();
}

int fillPlayList(const TodayEntry &entry, BroadcastPlayer &player, const SongListLookup &songLists,
                 FolderScanner &scanner)
{
    const bool stream = entry.wjbz == QStringLiteral("4");
    const QStringList files = stream ? QStringList() : programmeFiles(entry, songLists, scanner);
    applyPlayList(entry, files, player);
    // Returns -1 for a stream, for which no files are counted; otherwise the number of files
    // queued, 0 when none exist.
    return stream ? -1 : int(files.size());
}
