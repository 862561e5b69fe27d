// "保存列表" and closing of TFormxzgqlb.
#include "editors/song_selection.h"

#include "core/logging.h"
#include "core/message_box.h"
#include "core/program_folder.h"
#include "db/stores.h"
#include "scheduler/programme_check.h"
#include "editors/song_list_archive.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTime>
#include <QTimer>

#include <thread>

namespace {

void tell(QWidget *parent, const QString &text)
{
    qCWarning(lcSongLists).noquote() << text;
    MessageBox::information(parent, text);
}

} // namespace

bool TFormxzgqlb::writeArchive(const QString &target, const QStringList &paths, QString *error)
{
    // The writer thread reports its progress through these atomics and raises finished when it is
    // done. This thread polls them every 50 ms, because only it may touch the widgets.
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> finished{false};
    bool ok = false;
    QEventLoop loop;
    QTimer poll; // moves the progress bar and notices the end of the copy
    // The bar shows per-mille: 250 done out of 1000 sets it to 250. Until the first report total
    // is 0, so the bar stays where it is.
    pgWork->setRange(0, 1000);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        const qint64 all = total.load();
        if (all > 0)
            pgWork->setValue(static_cast<int>(done.load() * 1000 / all));
        if (finished.load())
            loop.quit();
    });
    std::thread writer([&] {
        // Passes &cancel_, so both the cancel button and a close request can stop the write.
        ok = writeSongListArchive(target, paths, error, &cancel_, [&](qint64 d, qint64 t) {
            done.store(d);
            total.store(t);
        });
        finished.store(true);
    });
    poll.start(50);
    loop.exec();
    // The join comes before the return because the thread's lambda refers to ok, done, total and
    // error by reference.
    writer.join();
    return ok;
}

bool TFormxzgqlb::BitBtn4Click()
{
    if (busy_)
        return false;
    // A list of no songs saves nothing: no chooser, no file, no rows.
    QList<Song> songs;
    qint64 totalSecs = 0;
    try {
        songs = stores_.songLists.scratch();
        for (const Song &song : songs) {
            const QTime t = timeFromDb(song.zsc);
            // For example, songs of 00:03:00 and 00:04:30 add up to 450 seconds. A length that
            // does not parse as a time adds 0.
            totalSecs += t.isValid() ? QTime(0, 0).secsTo(t) : 0;
        }
    } catch (const DbError &e) {
        tell(this, e.text());
        return false;
    }
    if (songs.isEmpty())
        return false;

    QStringList paths;
    QList<ArchiveSong> header;
    QStringList gone;
    for (const Song &song : songs) {
        paths.append(song.wjpath);
        const QFileInfo info(song.wjpath);
        if (!info.isFile())
            gone.append(song.wjpath);
        // Each song's name and size go into the header that songsThatFit checks.
        header.append({info.fileName(), info.size()});
    }
    if (!gone.isEmpty()) {
        tell(this, QStringLiteral("以下歌曲文件已找不到，列表没有保存：\n%1\n请先删除这些歌曲！")
                       .arg(gone.join(QLatin1Char('\n'))));
        return false;
    }
    // The size check runs before the chooser opens, so a list that is too large never asks for a
    // path.
    const int fit = songsThatFit(header);
    if (fit < header.size()) {
        tell(this, QStringLiteral("歌曲太多，列表文件最多能保存约 %1 首歌曲！").arg(fit));
        return false;
    }

    QString target = hooks_.chooseSavePath ? hooks_.chooseSavePath(this, programFolder(), saveFilter())
                                           : QFileDialog::getSaveFileName(this, QStringLiteral("保存列表"),
                                                                          programFolder(), saveFilter());
    if (target.isEmpty())
        return false;
    // The programme editor knows a song list by "QK" in its extension: without it a
    // programme would take the archive for a single song.
    if (!isSongListPath(target))
        target += QStringLiteral(".qk");
    // The archive may not overwrite one of its own songs. The absolute target path is compared
    // with the stored song paths as strings.
    if (paths.contains(QFileInfo(target).absoluteFilePath())) {
        tell(this, QStringLiteral("列表文件不能保存在列表中的歌曲文件上，请换一个文件名！"));
        return false;
    }

    cancel_.store(false);
    setBusy(true, QStringLiteral("正在保存列表"));
    QString why;
    const bool written = writeArchive(target, paths, &why);
    setBusy(false, QString());
    // After a failed or cancelled write the message comes first, and then any close deferred
    // during the write is carried out.
    if (!written) {
        tell(this, QStringLiteral("列表没有保存：%1！").arg(why));
        if (closeWhenIdle_)
            close();
        return false;
    }
    qCInfo(lcSongLists).noquote() << QStringLiteral("saved song list %1 (%2 songs)").arg(target).arg(songs.size());

    // The archive is complete: now the saved rows of that name are replaced, all at once. The
    // list's length is kept with each of its songs.
    const QString total = QTime(0, 0).addSecs(static_cast<int>(totalSecs % 86400)).toString(QStringLiteral("HH:mm:ss"));
    QList<Song> saved = songs;
    for (Song &song : saved)
        song.zsc = total;
    try {
        stores_.songLists.saveList(target, saved);
    } catch (const DbError &e) {
        tell(this, e.text());
        return false;
    }

    // Asked only after the rows were saved. Yes empties the scratch list and keeps the dialog open
    // with an empty table; no closes the dialog, and closing empties the list again through
    // done().
    const bool more =
        MessageBox::askYesNo(this, QStringLiteral("询问"), QStringLiteral("保存成功，要继续添加歌列表吗？"));
    try {
        stores_.songLists.clearScratch();
        if (more) {
            sb1Panel2->clear();
            sb1Note->clear();
            refresh();
        }
    } catch (const DbError &e) {
        tell(this, e.text());
    }
    if (!more)
        close();
    return true;
}

void TFormxzgqlb::BitBtn5Click()
{
    close();
}

void TFormxzgqlb::closeEvent(QCloseEvent *event)
{
    if (busy_) {
        // A measurement or a save is under way: stop it, and close once it has ended.
        cancel_.store(true);
        closeWhenIdle_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFormxzgqlb::reject()
{
    if (busy_) {
        // Escape or the window's close while busy works as in closeEvent: the work is cancelled
        // and the close waits until it ends.
        cancel_.store(true);
        closeWhenIdle_ = true;
        return;
    }
    QDialog::reject();
}

void TFormxzgqlb::done(int result)
{
    // FormClose runs before the base class so the scratch list is empty however the dialog ends,
    // by accept, reject or close.
    FormClose();
    QDialog::done(result);
}

void TFormxzgqlb::FormClose()
{
    try {
        stores_.songLists.clearScratch();
        refresh();
    } catch (const DbError &e) {
        // A failure is only logged, because the dialog is going away and a message box would have
        // no window to belong to.
        qCWarning(lcSongLists).noquote() << QStringLiteral("could not empty the working list: %1").arg(e.text());
    }
}
