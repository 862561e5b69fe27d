#pragma once
// Whether the sound device the audio library plays through can be opened now. The library
// plays MP3 and WAV (every bell) through the ALSA PCM "default" (/dev/wave/0) unless
// SONVOX_ALSA_DEVICE names another; the probe opens that PCM for playback without waiting
// and closes it again. Nothing sounds, and nothing is printed: ALSA's own error messages
// are held back while it runs.

#include <QString>

// The ALSA PCM the library's sound output opens.
QString librarySoundDevice();

// Opens and closes that device: 0 when it opened, else ALSA's negative error code.
int probeLibrarySoundDevice();
