#pragma once
// The song lists: every saved list (b_gqlbmxbak; one list is the rows sharing one lbmc, in
// iid order, which is the play order) and the scratch list the song-selection dialog edits
// (b_gqlbmx). The saved lists are shared (see StoreSource); the scratch list is this
// player's own.
//
// Thread ownership: used on the thread of its source. Every call throws DbError.

#include "db/store_source.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

struct Song
{
    int iid = 0;
    QString wjpath; // the file
    QString wjmc;   // its name as shown
    QString lbmc;   // the list it belongs to (saved lists)
    QString zsc;    // its length "HH:MM:SS"
};

class SongListStore : public QObject
{
    Q_OBJECT
public:
    explicit SongListStore(StoreSource &source, QObject *parent = nullptr)
        : QObject(parent),
          source_(source)
    {}

    // The names of the saved lists (the paths of their archives), in order.
    QStringList listNames();
    // The songs of a saved list in play order.
    QList<Song> songs(const QString &lbmc);
    // Their files, in play order.
    QStringList songPaths(const QString &lbmc);
    // Their names in name order (the song-list tab's view).
    QList<Song> songsByName(const QString &lbmc);
    // Saves a list (its songs replace those of the list of that name), in one transaction.
    void saveList(const QString &lbmc, const QList<Song> &songs);
    void deleteList(const QString &lbmc);
    void deleteAllLists();

    // The scratch list the selection dialog edits, in order.
    QList<Song> scratch();
    void clearScratch();
    void addToScratch(const Song &song);
    // Adds songs in order in one transaction; a song whose row fails is left out and named in
    // `failed` (with the reason), the others are kept.
    void addToScratch(const QList<Song> &songs, QStringList *failed);
    void removeFromScratch(int iid);
    // Sets the lengths of songs of the scratch list (iid → "HH:MM:SS") in one transaction.
    void setScratchLengths(const QList<QPair<int, QString>> &lengths);
    // The scratch list becomes a copy of a saved list.
    void loadScratch(const QString &lbmc);

Q_SIGNALS:
    // The saved lists changed.
    void changed();
    // The scratch list changed.
    void scratchChanged();

private:
    QList<Song> read(Tables tables, const QString &sql, const StatementParams &params);

    StoreSource &source_;
};
