#pragma once
// The folders of this box the web console may name: the music folder, where uploads go, and
// the folders the administrator lists. A path from a browser is taken only when, after every
// link is resolved, it lies inside one of them; a path with a ".." part is refused outright.
//
// Thread ownership: plain values, any thread.

#include <QString>
#include <QStringList>

#include <optional>

class MediaFolders
{
public:
    // `music` first (the upload folder), then the listed ones; folders that do not exist are
    // left out.
    MediaFolders(const QString &music, const QStringList &listed);

    // The folders, resolved, the upload folder first; empty when none exists.
    const QStringList &roots() const { return roots_; }
    QString uploadFolder() const { return roots_.isEmpty() ? QString() : roots_.front(); }

    // The resolved path when `path` exists inside a folder, else nullopt and `why` (for the user).
    std::optional<QString> resolve(const QString &path, QString *why = nullptr) const;
    // A name fit to save an upload as: the last part of `name`, without characters a file
    // name must not hold; empty when nothing is left.
    static QString safeFileName(const QString &name);

private:
    QStringList roots_;
};
