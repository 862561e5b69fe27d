/*
 * Keeps the recording settings. The folder can only ever hold an existing folder, and targetPath
 * joins the folder and the name into the file a recording is written to.
 */
#include "recorder/record_option.h"

#include "core/places.h"

#include <QDir>
#include <QFileInfo>

TRecordOption::TRecordOption()
    : FilePath_(defaultFolder())
{}

QString TRecordOption::defaultFolder()
{
    return musicOrHomeFolder();
}

void TRecordOption::setFilePath(const QString &path)
{
    if (!QFileInfo(path.trimmed()).isDir())
        throw FolderMissingError();
    FilePath_ = path;
}

QString TRecordOption::targetPath() const
{
    QString folder = FilePath_.trimmed();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString name = FileName_.trimmed();
    // right(4) looks at the last four characters in lower case, so "a.WAV" is kept as it is, while
    // "a" becomes "a.wav".
    if (!name.right(4).toLower().endsWith(QStringLiteral(".wav")))
        name += QStringLiteral(".wav");
    return folder + name;
}
