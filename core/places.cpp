/*
 * Gathers the folders a folder choice offers: home, music, media mounts and remembered folders.
 * Each passes through addPlace, which cleans the path, requires an existing folder, optionally
 * requires write access and drops duplicates. Remembered folders are kept in the settings field
 * strdirs as one "|"-joined string, newest first. The list is capped at kRememberedFolders and
 * saved whenever it changes.
 */
#include "core/places.h"

#include "core/logging.h"
#include "core/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace {

const QChar kSeparator = QLatin1Char('|');

bool isMediaMount(const QString &root)
{
    // These are prefix matches, so "/media/usb" counts but a bare "/mnt" does not.
    for (const char *prefix : {"/media/", "/run/media/", "/mnt/"}) {
        if (root.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

void addPlace(QStringList &places, const QString &path, bool writableOnly)
{
    if (path.isEmpty())
        return;
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    // Duplicates are compared after cleaning, so "/home/a/" and "/home/a" appear once.
    if (info.isDir() && (!writableOnly || info.isWritable()) && !places.contains(clean))
        places.append(clean);
}

} // namespace

QString musicOrHomeFolder()
{
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    // The music location can name a folder that does not exist, so it is checked before use.
    return !music.isEmpty() && QFileInfo(music).isDir() ? music : QDir::homePath();
}

QStringList mountedMedia(bool writableOnly)
{
    QStringList media;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        // Write access is checked twice: by the volume's read-only flag here and by the folder's
        // permissions in addPlace.
        if (volume.isValid() && volume.isReady() && (!writableOnly || !volume.isReadOnly())
            && isMediaMount(volume.rootPath()))
            addPlace(media, volume.rootPath(), writableOnly);
    }
    return media;
}

QStringList folderPlaces(bool writableOnly)
{
    QStringList places;
    addPlace(places, QDir::homePath(), writableOnly);
    addPlace(places, QStandardPaths::writableLocation(QStandardPaths::MusicLocation), writableOnly);
    for (const QString &medium : mountedMedia(writableOnly))
        addPlace(places, medium, writableOnly);
    for (const QString &folder : rememberedFolders())
        addPlace(places, folder, writableOnly);
    return places;
}

QStringList rememberedFolders()
{
    QStringList folders;
    // Remembered folders that no longer exist are left out of the result but stay in the stored
    // string.
    for (const QString &folder : appSettings().strdirs.split(kSeparator, Qt::SkipEmptyParts))
        addPlace(folders, folder, false);
    return folders;
}

void rememberFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(folder);
    // The empty check uses the raw argument. A folder with "|" in its path would split into two
    // entries on the next read.
    if (folder.isEmpty() || clean.contains(kSeparator) || !QFileInfo(clean).isDir())
        return;
    QStringList folders = appSettings().strdirs.split(kSeparator, Qt::SkipEmptyParts);
    folders.removeAll(clean);
    folders.prepend(clean);
    while (folders.size() > kRememberedFolders)
        folders.removeLast();
    const QString joined = folders.join(kSeparator);
    // Choosing the most recent folder again leaves the settings file unwritten.
    if (joined == appSettings().strdirs)
        return;
    appSettings().strdirs = joined;
    QString error;
    if (!appSettings().SaveSettings(&error))
        qCWarning(lcCore).noquote() << QStringLiteral("the chosen folder is not remembered: %1").arg(error);
}
