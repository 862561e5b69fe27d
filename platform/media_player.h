#pragma once
// The media layer: GStreamer plays what the program's own audio library does not decode
// (WMA, MIDI, network streams, and every file of the manual player) through the playback
// interface of platform/playback.h, and reads the lengths of media files.
// gst_media_player.* holds the player.
//
// Environment:
//   CHIMECAST_AUDIO_SINK  GStreamer description of the audio sink every media player
//                         uses, e.g. "fakesink", "fakesink sync=true" or
//                         "wavenc ! filesink location=/tmp/out.wav". Default:
//                         "autoaudiosink". Tests always set it.
//   CHIMECAST_SOUNDFONT   General MIDI soundfont for MIDI files. Default:
//                         /usr/share/sounds/sf2/TimGM6mb.sf2 (Debian timgm6mb-soundfont).

#include "platform/playback.h"

#include <QString>
#include <QtGlobal>

#include <memory>

// A media player on GStreamer whose sink is chosen by CHIMECAST_AUDIO_SINK.
std::unique_ptr<Playback> createMediaPlayback();

// Length of a media file in milliseconds, read without making a sound (the file is
// decoded up to its first sample into a fake sink). -1, with a reason in *error,
// when the file cannot be read.
qint64 mediaFileLengthMs(const QString &path, QString *error = nullptr);

// The process-wide volume word: left level in the low 16 bits, right level in the
// high 16 bits, each 0 (silent) ... 65535 (unchanged). Every media player applies it
// as a gain to the samples it outputs, from the next buffer on, so a change is heard
// at once by all of them. Starts at 0xFFFFFFFF. Safe to call from any thread.
void setMediaVolumeWord(quint32 word);
quint32 mediaVolumeWord();
