/*
 * Reads and writes song lists through source_. Named saved lists live in the shared tables, and
 * the single scratch list being edited lives in the player's own tables. Every read goes through
 * read(), which turns result rows into Song values by column name. Each change ends with a signal:
 * changed() for saved lists and scratchChanged() for the scratch list. Changes that touch several
 * rows run inside one inTransaction call.
 */
#include "db/song_list_store.h"

#include "db/sql_catalogue.h"

// Rows are converted in result order. Columns are looked up by name, so the order in which the
// query selects them does not matter.
QList<Song> SongListStore::read(Tables tables, const QString &sql, const StatementParams &params)
{
    const StatementResult r = source_.select(tables, sql, params);
    QList<Song> out;
    for (size_t row = 0; row < r.rows.size(); ++row) {
        Song s;
        s.iid = columnValue(r, row, QStringLiteral("iid")).toInt();
        s.wjpath = columnValue(r, row, QStringLiteral("wjpath")).toString();
        s.wjmc = columnValue(r, row, QStringLiteral("wjmc")).toString();
        s.lbmc = columnValue(r, row, QStringLiteral("lbmc")).toString();
        s.zsc = columnValue(r, row, QStringLiteral("zsc")).toString();
        out.append(s);
    }
    return out;
}

QStringList SongListStore::listNames()
{
    return source_.select(Tables::shared, Sql::selectSavedListNames).firstColumn();
}

QList<Song> SongListStore::songs(const QString &lbmc)
{
    // songs, songsByName and loadScratch differ only in which catalogue query reads the saved
    // list.
    return read(Tables::shared, Sql::selectSavedListForPlay, {{QStringLiteral("lbmc"), lbmc}});
}

QStringList SongListStore::songPaths(const QString &lbmc)
{
    QStringList out;
    for (const Song &s : songs(lbmc))
        out.append(s.wjpath);
    return out;
}

QList<Song> SongListStore::songsByName(const QString &lbmc)
{
    return read(Tables::shared, Sql::selectSavedListSongs, {{QStringLiteral("lbmc"), lbmc}});
}

void SongListStore::saveList(const QString &lbmc, const QList<Song> &list)
{
    // Saving replaces a list: its rows are deleted, then the given songs are inserted. Saving an
    // empty list therefore removes the list.
    source_.inTransaction([&] {
        source_.change(Tables::shared, Sql::deleteSavedListForSave, {{QStringLiteral("lbmc"), lbmc}});
        for (const Song &s : list)
            source_.change(Tables::shared, Sql::insertSavedSong,
                           {{QStringLiteral("wjpath"), s.wjpath},
                            {QStringLiteral("wjmc"), s.wjmc},
                            {QStringLiteral("lbmc"), lbmc},
                            {QStringLiteral("zsc"), s.zsc}});
    });
    // Emitted only when inTransaction returned without throwing.
    Q_EMIT changed();
}

void SongListStore::deleteList(const QString &lbmc)
{
    source_.change(Tables::shared, Sql::deleteSavedList, {{QStringLiteral("lbmc"), lbmc}});
    Q_EMIT changed();
}

void SongListStore::deleteAllLists()
{
    source_.change(Tables::shared, Sql::deleteAllSavedLists);
    Q_EMIT changed();
}

QList<Song> SongListStore::scratch()
{
    return read(Tables::own, Sql::selectScratch, {});
}

void SongListStore::clearScratch()
{
    source_.change(Tables::own, Sql::deleteScratch);
    Q_EMIT scratchChanged();
}

void SongListStore::addToScratch(const Song &s)
{
    source_.change(
        Tables::own, Sql::insertScratchSong,
        {{QStringLiteral("wjpath"), s.wjpath}, {QStringLiteral("wjmc"), s.wjmc}, {QStringLiteral("zsc"), s.zsc}});
    Q_EMIT scratchChanged();
}

void SongListStore::removeFromScratch(int iid)
{
    source_.change(Tables::own, Sql::deleteScratchSong, {{QStringLiteral("iid"), iid}});
    Q_EMIT scratchChanged();
}

void SongListStore::addToScratch(const QList<Song> &songs, QStringList *failed)
{
    // One transaction for the batch: a few hundred songs go in at once instead of one disk
    // sync each.
    source_.inTransaction([&] {
        for (const Song &s : songs) {
            try {
                // A song that fails to insert is recorded in failed, if given, and then skipped.
                // The remaining songs are still inserted in the same transaction.
                source_.change(Tables::own, Sql::insertScratchSong,
                               {{QStringLiteral("wjpath"), s.wjpath},
                                {QStringLiteral("wjmc"), s.wjmc},
                                {QStringLiteral("zsc"), s.zsc}});
            } catch (const DbError &e) {
                if (failed)
                    failed->append(QStringLiteral("%1: %2").arg(s.wjpath, e.text()));
            }
        }
    });
    Q_EMIT scratchChanged();
}

void SongListStore::setScratchLengths(const QList<QPair<int, QString>> &lengths)
{
    source_.inTransaction([&] {
        // Each pair is (iid, duration text), and only the scratch row with that iid is updated.
        for (const auto &[iid, zsc] : lengths)
            source_.change(Tables::own, Sql::updateScratchSongDuration,
                           {{QStringLiteral("zsc"), zsc}, {QStringLiteral("iid"), iid}});
    });
    Q_EMIT scratchChanged();
}

void SongListStore::loadScratch(const QString &lbmc)
{
    // The saved list is read before the transaction starts. The scratch list is emptied first, so
    // loading replaces its contents instead of adding to them.
    const QList<Song> saved = read(Tables::shared, Sql::selectSavedListForEdit, {{QStringLiteral("lbmc"), lbmc}});
    source_.inTransaction([&] {
        source_.change(Tables::own, Sql::deleteScratch);
        for (const Song &s : saved)
            source_.change(Tables::own, Sql::insertScratchFromSaved,
                           {{QStringLiteral("wjpath"), s.wjpath},
                            {QStringLiteral("wjmc"), s.wjmc},
                            {QStringLiteral("lbmc"), s.lbmc},
                            {QStringLiteral("zsc"), s.zsc}});
    });
    Q_EMIT scratchChanged();
}
