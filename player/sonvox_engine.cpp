/*
 * Adapts the audio library to LibraryEngine. Each method forwards to one library call that takes
 * no handle, so the library holds the playing instance itself. Paths pass through
 * QFile::encodeName, which turns them into local 8-bit file names.
 */
#include "player/sonvox_engine.h"

#include "player/media_kinds.h"

#include <QFile>

SonvoxEngine::SonvoxEngine(const sv_panel *panel, int width, int height)
    : width_(width),
      height_(height)
{
    if (panel) {
        // The panel is copied here. Its callback and user pointer still belong to the caller and
        // must stay valid.
        panel_ = *panel;
        hasPanel_ = true;
    }
}

SonvoxEngine::~SonvoxEngine()
{
    svFreeMp3();
}

void SonvoxEngine::stop()
{
    svStopMp3();
}

void SonvoxEngine::init()
{
    // Each init hands over the stored panel, or null when none was given, with the same size and
    // kBands bars.
    svInitMp3(nullptr, hasPanel_ ? &panel_ : nullptr, width_, height_, kBands);
}

void SonvoxEngine::play(const QString &path)
{
    svPlayMp3(QFile::encodeName(path).constData());
}

int SonvoxEngine::lengthSecs(const QString &path)
{
    int frequency = 0;
    int seconds = 0;
    // Only the length is used; the frequency is read and then dropped.
    svGetMp3Info(QFile::encodeName(path).constData(), &frequency, &seconds);
    return seconds;
}

QString SonvoxEngine::failure()
{
    char text[512] = {};
    // A negative result means an error is pending and its text has been written into the buffer.
    // Anything else gives an empty string.
    return svGetMp3Error(text, sizeof text) < 0 ? QString::fromUtf8(text) : QString();
}

bool SonvoxEngine::failureIsSoundDevice()
{
    char text[8] = {};
    // Only the returned code matters here, so the short buffer is enough.
    const int code = svGetMp3Error(text, sizeof text);
    return code == SONVOX_ERR_NO_SUCH_DEVICE || code == SONVOX_ERR_DEVICE_BUSY;
}

bool SonvoxEngine::failureIsFormat()
{
    return svGetMp3Error(nullptr, 0) == SONVOX_ERR_UNSUPPORTED_FORMAT;
}

void SonvoxEngine::pause()
{
    svPauseMp3();
}

void SonvoxEngine::resume()
{
    svResumeMp3();
}

QString libraryFileProblem(const QString &path)
{
    // Files the media layer plays are never checked and never reported here.
    if (engineForPath(path) != PlayEngine::Library)
        return {};
    int frequency = 0;
    int seconds = 0;
    // A result of 1 means the library could open the file and read its format.
    if (svGetFileInfo(QFile::encodeName(path).constData(), &frequency, &seconds) == 1)
        return {};
    return QStringLiteral("文件已损坏或不是音频文件：%1").arg(path);
}
