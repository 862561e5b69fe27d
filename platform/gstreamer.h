#pragma once
// GStreamer for the whole program: initialised once, here, by the first player, recorder or
// length reader that needs it.

#include <QString>

// True once GStreamer is usable; false, with the reason in *error, when it cannot be
// initialised (then it never will be in this process). Safe from any thread.
bool initGstreamer(QString *error = nullptr);
