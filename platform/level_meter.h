#pragma once
// Measures what a GStreamer pipeline hands to its audio sink, with GStreamer's `level`
// element put right in front of the sink (after every gain the pipeline applies, the
// process-wide volume word included): seconds, peak and RMS level, and a sink that failed
// with the seconds it had taken. The media layer and the stream player use it to tell
// whether a programme they played could be heard (RingLevel).
//
// Use: attach() to the bin that holds the audio sink (the sink bin handed to playbin as
// its audio-sink, or a whole pipeline) while it is in the NULL state; hand every message
// of the pipeline's bus to takeMessage() where the owner reads its bus; take() the
// figures when a track ends or a report is due. GStreamer allows one reader of a bus, so
// the meter reads none itself.
//
// The level element reports every kIntervalMs and at the end of the stream; audio that
// is stopped before its interval is over (at most kIntervalMs) is not counted.
//
// Thread ownership: used on the thread that reads the pipeline's bus. The element itself
// runs on the pipeline's streaming thread and talks to the meter only through messages.

#include "core/ring_level.h"

#include <QString>

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

class LevelMeter
{
public:
    static constexpr int kIntervalMs = 50;

    LevelMeter() = default;
    ~LevelMeter();
    LevelMeter(const LevelMeter &) = delete;
    LevelMeter &operator=(const LevelMeter &) = delete;

    // Puts a `level` element between the audio sink of `bin` (its last element flagged as
    // a sink, itself perhaps a bin such as autoaudiosink) and what feeds it. `bin` must be
    // in the NULL state and its sink linked. False, with a reason, when `bin` holds no
    // linked sink or the element cannot be made (gstreamer1.0-plugins-good missing).
    bool attach(GstElement *bin, QString *error = nullptr);
    bool attached() const { return level_ != nullptr; }

    // Looks at a message of the pipeline's bus: the level element's reports are counted
    // (true: the message was the meter's and needs nothing more); an error of the sink,
    // or of an element inside it, is kept as the device's failure with the seconds
    // counted so far (false: the owner handles the error as it would).
    bool takeMessage(GstMessage *message);

    // What has been measured since attach() or the last take().
    const RingLevel &level() const { return level_figures_; }
    // The figures so far; counting starts again from nothing.
    RingLevel take();

private:
    void countReport(GstMessage *message);

    GstElement *level_ = nullptr; // owned by the bin; a reference kept for comparisons
    GstElement *sink_ = nullptr;  // likewise
    RingLevel level_figures_;
};
