/*
 * Implements LevelMeter. attach() splices a level element between the first sink of a bin and the
 * pad that feeds it. takeMessage() sorts the owner's bus messages, countReport() folds each level
 * report into RingLevel figures, and take() hands them over and starts again.
 */
#include "platform/level_meter.h"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A level the element reports (it says -700 dB for digital silence) within what RingLevel
// knows.
double clampedDbfs(double db)
{
    // A NaN or infinite value counts as silence as well.
    return std::isfinite(db) ? std::max(db, RingLevel::kSilenceDbfs) : RingLevel::kSilenceDbfs;
}

// Walks `it` to its end and frees it: the first object that `take` accepts, which takes a
// reference to it (null to go on); null when it accepts none.
template <typename Take>
void *firstOf(GstIterator *it, Take take)
{
    void *found = nullptr;
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK:
            // Only the first accepted object is kept, but the walk goes on to the end;
            // g_value_reset() drops the item's own reference.
            if (!found)
                found = take(g_value_get_object(&item));
            g_value_reset(&item);
            break;
        // The bin changed during the walk: the iterator starts over, and an object already found
        // is kept.
        case GST_ITERATOR_RESYNC: gst_iterator_resync(it); break;
        default: done = true; break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// The first element flagged as a sink directly inside `bin` (a sink bin such as
// autoaudiosink counts as one), with a reference; null when there is none.
GstElement *firstSink(GstBin *bin)
{
    // Any sink is accepted, so the first one the bin yields wins.
    return static_cast<GstElement *>(firstOf(gst_bin_iterate_sinks(bin), [](gpointer object) { return gst_object_ref(object); }));
}

// The first linked sink pad of `element` (a bin's ghost pad may have any name), with a
// reference; null when none is linked.
GstPad *linkedSinkPad(GstElement *element)
{
    return static_cast<GstPad *>(firstOf(gst_element_iterate_sink_pads(element), [](gpointer object) -> gpointer {
        return gst_pad_is_linked(GST_PAD(object)) ? gst_object_ref(object) : nullptr;
    }));
}

} // namespace

// Drops only the references attach() took; the elements stay in their bin.
LevelMeter::~LevelMeter()
{
    if (level_)
        gst_object_unref(level_);
    if (sink_)
        gst_object_unref(sink_);
}

bool LevelMeter::attach(GstElement *bin, QString *error)
{
    if (level_) {
        setError(error, QStringLiteral("the level meter is attached already"));
        return false;
    }
    // GStreamer is initialised here when the owner has not done so.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) {
        setError(error, QStringLiteral("GStreamer could not be initialised"));
        return false;
    }
    if (!bin || !GST_IS_BIN(bin)) {
        setError(error, QStringLiteral("the level meter needs a bin that holds the audio sink"));
        return false;
    }
    GstElement *sink = firstSink(GST_BIN(bin));
    if (!sink) {
        setError(error, QStringLiteral("no audio sink in %1").arg(QString::fromUtf8(GST_OBJECT_NAME(bin))));
        return false;
    }
    GstPad *sinkPad = linkedSinkPad(sink);
    GstPad *feeder = sinkPad ? gst_pad_get_peer(sinkPad) : nullptr;
    // The bin that directly holds the sink, perhaps nested inside `bin`; the level element is
    // added there so that both links stay within one bin.
    GstObject *parent = gst_element_get_parent(sink);
    // The element is made only when there is something to link it to.
    GstElement *level = feeder && parent ? gst_element_factory_make("level", nullptr) : nullptr;
    bool ok = false;
    if (!feeder || !parent) {
        setError(error, QStringLiteral("the audio sink %1 is not linked").arg(QString::fromUtf8(GST_OBJECT_NAME(sink))));
    } else if (!level) {
        setError(error, QStringLiteral("GStreamer's level element is missing (gstreamer1.0-plugins-good)"));
    } else {
        // The interval is in nanoseconds: 50 ms gives 50,000,000. post-messages makes the element
        // post its reports on the bus.
        g_object_set(level, "interval", guint64(kIntervalMs) * GST_MSECOND, "post-messages", TRUE, nullptr);
        gst_bin_add(GST_BIN(parent), level); // takes the floating reference
        GstPad *levelIn = gst_element_get_static_pad(level, "sink");
        GstPad *levelOut = gst_element_get_static_pad(level, "src");
        // A pad has one peer, so the feeder is unlinked before it can feed the level element.
        gst_pad_unlink(feeder, sinkPad);
        // Both links must succeed, or the sink is fed directly again.
        ok = gst_pad_link(feeder, levelIn) == GST_PAD_LINK_OK && gst_pad_link(levelOut, sinkPad) == GST_PAD_LINK_OK;
        if (!ok) {
            // Back as it was: the sink fed directly.
            gst_pad_unlink(feeder, levelIn);
            gst_pad_unlink(levelOut, sinkPad);
            gst_bin_remove(GST_BIN(parent), level);
            gst_pad_link(feeder, sinkPad);
            setError(error, QStringLiteral("the level element cannot be linked before %1")
                                .arg(QString::fromUtf8(GST_OBJECT_NAME(sink))));
        } else {
            // References are kept so that message sources can be compared with these elements.
            level_ = GST_ELEMENT(gst_object_ref(level));
            sink_ = GST_ELEMENT(gst_object_ref(sink));
        }
        gst_object_unref(levelIn);
        gst_object_unref(levelOut);
    }
    if (parent)
        gst_object_unref(parent);
    if (feeder)
        gst_object_unref(feeder);
    if (sinkPad)
        gst_object_unref(sinkPad);
    gst_object_unref(sink);
    return ok;
}

bool LevelMeter::takeMessage(GstMessage *message)
{
    if (!level_ || !message)
        return false;
    GstObject *source = GST_MESSAGE_SRC(message);
    // Only messages from our own level element are reports.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT && source == GST_OBJECT(level_)) {
        countReport(message);
        return true;
    }
    // Only the first error of the sink, or of anything inside it, is kept, with the seconds
    // counted up to then.
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && source
        && (source == GST_OBJECT(sink_) || gst_object_has_as_ancestor(source, GST_OBJECT(sink_)))
        && !level_figures_.deviceFailed()) {
        GError *err = nullptr;
        gst_message_parse_error(message, &err, nullptr);
        level_figures_.deviceError =
            err && err->message && *err->message ? QString::fromUtf8(err->message) : QStringLiteral("audio sink failed");
        level_figures_.failedAfter = level_figures_.seconds;
        if (err)
            g_error_free(err);
    }
    return false;
}

// The peak is the loudest channel's. RMS is the mean power over all channels, silent ones
// included. Example: channels at -6 dB and silence give powers 0.251 and 0, a mean of 0.1256, and
// about -9.0 dB.
void LevelMeter::countReport(GstMessage *message)
{
    const GstStructure *s = gst_message_get_structure(message);
    if (!s || !gst_structure_has_name(s, "level"))
        return;
    guint64 duration = 0;
    if (!gst_structure_get_uint64(s, "duration", &duration))
        return;
    const GValue *peaks = gst_structure_get_value(s, "peak");
    const GValue *rmss = gst_structure_get_value(s, "rms");
    if (!peaks || !rmss)
        return;
    double peak = RingLevel::kSilenceDbfs;
    double power = 0;
    guint channels = 0;
    // The element reports one value per channel in a GValueArray, which GLib deprecated
    // but the element still posts.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const GValueArray *peakArray = static_cast<const GValueArray *>(g_value_get_boxed(peaks));
    const GValueArray *rmsArray = static_cast<const GValueArray *>(g_value_get_boxed(rmss));
    if (peakArray)
        for (guint i = 0; i < peakArray->n_values; ++i)
            peak = std::max(peak, clampedDbfs(g_value_get_double(g_value_array_get_nth(const_cast<GValueArray *>(peakArray), i))));
    if (rmsArray) {
        for (guint i = 0; i < rmsArray->n_values; ++i) {
            const double db = clampedDbfs(g_value_get_double(g_value_array_get_nth(const_cast<GValueArray *>(rmsArray), i)));
            power += db <= RingLevel::kSilenceDbfs ? 0.0 : std::pow(10.0, db / 10.0);
        }
        channels = rmsArray->n_values;
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    const double seconds = double(duration) / GST_SECOND;
    RingLevel report;
    report.seconds = seconds;
    report.peakDbfs = peak;
    report.rmsDbfs = channels > 0 && power > 0 ? clampedDbfs(10.0 * std::log10(power / channels))
                                               : RingLevel::kSilenceDbfs;
    level_figures_.add(report);
}

RingLevel LevelMeter::take()
{
    // A copy is handed out; the figures start again from an empty RingLevel.
    RingLevel out = level_figures_;
    level_figures_ = RingLevel();
    return out;
}
