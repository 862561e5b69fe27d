/*
 * Holds the resolved media roots and judges browser-given paths against them. The constructor
 * resolves each folder once. `resolve` refuses empty, "..", relative or missing paths, and it also
 * refuses any path whose resolved form lies outside every root. `safeFileName` is independent of
 * the roots and only cleans a name for saving.
 */
#include "web/media_folders.h"

#include <QDir>
#include <QFileInfo>

MediaFolders::MediaFolders(const QString &music, const QStringList &listed)
{
    // `music` is put first, so after filtering it is `roots_[0]`, the upload folder.
    for (const QString &folder : QStringList{music} + listed) {
        if (folder.trimmed().isEmpty())
            continue;
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        // Duplicates are judged after resolving, so a link that leads to a folder already listed
        // adds nothing.
        if (!resolved.isEmpty() && QFileInfo(resolved).isDir() && !roots_.contains(resolved))
            roots_.append(resolved);
    }
}

std::optional<QString> MediaFolders::resolve(const QString &path, QString *why) const
{
    auto refuse = [why](const QString &text) -> std::optional<QString> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (path.isEmpty())
        return refuse(QStringLiteral("没有指定文件！"));
    // The ".." test runs on the raw text before anything is resolved.
    const QStringList parts = QDir::fromNativeSeparators(path).split(QLatin1Char('/'));
    if (parts.contains(QStringLiteral("..")))
        return refuse(QStringLiteral("路径中不能有“..”！"));
    if (!QDir::isAbsolutePath(path))
        return refuse(QStringLiteral("路径必须是完整路径！"));
    // `canonicalFilePath` follows every link, so a link inside a root that points outside resolves
    // outside and is refused below. It is empty when the file does not exist.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty())
        return refuse(QStringLiteral("文件不存在：%1").arg(path));
    for (const QString &root : roots_) {
        // The appended '/' stops "/media/music2" from counting as inside the root "/media/music".
        if (resolved == root || resolved.startsWith(root + QLatin1Char('/')))
            return resolved;
    }
    return refuse(QStringLiteral("只能使用媒体文件夹中的文件：%1").arg(path));
}

QString MediaFolders::safeFileName(const QString &name)
{
    // Only the text after the last '/' is kept, so "a/b/..song?.mp3" becomes "..song?.mp3".
    QString base = QDir::fromNativeSeparators(name).section(QLatin1Char('/'), -1);
    QString out;
    for (const QChar c : base) {
        if (c.unicode() < 0x20 || c == QLatin1Char('\\') || c == QLatin1Char(':') || c == QLatin1Char('*') ||
            c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char('|'))
            continue;
        out.append(c);
    }
    // Leading dots go, so the name cannot be hidden, "." or "..". "..song.mp3" becomes "song.mp3".
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    return out.trimmed();
}
