#pragma once
// The places of this machine that folder choices offer (the add-folder dialog, the
// recording dialog) and the folders the user chose before, which they offer again.

#include <QString>
#include <QStringList>

// How many chosen folders are remembered.
inline constexpr int kRememberedFolders = 8;

// The user's music folder when it exists, else the home folder.
QString musicOrHomeFolder();

// Mounted removable media and other mounts under /media, /run/media and /mnt, ready and
// (with `writableOnly`) writable.
QStringList mountedMedia(bool writableOnly);

// The places a folder choice starts from, each once and only when it exists now: the home
// folder, the music folder, mounted media, then the folders chosen before (most recent
// first). With `writableOnly`, only places this user can write to.
QStringList folderPlaces(bool writableOnly);

// The folders chosen before that still exist, most recent first.
QStringList rememberedFolders();
// Puts `folder` first among the remembered ones and saves the settings file. A folder
// that does not exist, or whose path holds the separator "|", is not remembered.
void rememberFolder(const QString &folder);
