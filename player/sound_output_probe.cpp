/*
 * Finds which ALSA PCM the audio library plays through and checks that it can be opened now. The
 * probe opens that PCM for playback without blocking and closes it at once. While it runs, ALSA's
 * process-wide error handler is replaced with one that prints nothing.
 */
#include "player/sound_output_probe.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace {

// ALSA reports errors through one process-wide handler (stderr by default).
extern "C" void quietAlsaError(const char *, int, const char *, int, const char *, ...) {}

std::mutex &probeLock()
{
    // A function-local static is built on first use, so every caller shares this one mutex.
    static std::mutex lock;
    return lock;
}

} // namespace

QString librarySoundDevice()
{
    const QString chosen = qEnvironmentVariable("SONVOX_ALSA_DEVICE");
    return chosen.isEmpty() ? QStringLiteral("default") : chosen;
}

int probeLibrarySoundDevice()
{
    const QByteArray name = librarySoundDevice().toUtf8();
    // The lock covers the handler swap, so two probes at once cannot restore the handler while the
    // other still needs it quiet.
    const std::lock_guard<std::mutex> guard(probeLock());
    snd_lib_error_set_handler(quietAlsaError);
    snd_pcm_t *pcm = nullptr;
    const int rc = snd_pcm_open(&pcm, name.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc == 0)
        snd_pcm_close(pcm);
    // A null handler puts ALSA's default printing back once the probe is done.
    snd_lib_error_set_handler(nullptr);
    return rc;
}
