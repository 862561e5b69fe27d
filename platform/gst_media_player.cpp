/*
 * Plays one audio file or network stream at a time through a GStreamer playbin and reports start,
 * end and failure through the Playback signals. open builds an audio sink bin (conversion to
 * stereo float, a buffer probe that applies the process-wide volume word, then the configured
 * sink), attaches a LevelMeter when it can, wraps the sink in a playbin, prerolls files before
 * returning and installs a bus watch. handle moves phase_ from Starting to Playing when the
 * pipeline reaches PLAYING, and sends end-of-stream and errors to finish. finish emits ended once
 * sound was heard and failed otherwise. open and the destructor both begin by running close.
 */
#include "platform/gst_media_player.h"

#include "core/logging.h"
#include "platform/gstreamer.h"
#include "platform/level_meter.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSignalBlocker>

#include <gst/gst.h>

#include <atomic>
#include <cstring>

namespace {

// The low 16 bits scale the left channel and the high 16 bits the right, each as n/65535. For
// example, 0x8000FFFF gives left 1.0 and right about 0.5. All ones leaves buffers untouched.
std::atomic<quint32> volumeWord{0xFFFFFFFFu};

// playbin's "flags": decode audio only, so a file with pictures never opens a window.
constexpr guint kPlayFlagAudio = 1u << 1;

// makeAudioSink finds the capsfilter by this name to put the volume probe on its output.
constexpr const char kGainElementName[] = "chimecast_gain";

void setError(QString *error, const QString &text)
{
    // Callers may pass a null error pointer.
    if (error)
        *error = text;
}

const QByteArray &soundFontPath()
{
    // Read once per process; a later change of the environment is not seen.
    static const QByteArray path = [] {
        QByteArray fromEnv = qgetenv("CHIMECAST_SOUNDFONT");
        return fromEnv.isEmpty() ? QByteArray("/usr/share/sounds/sf2/TimGM6mb.sf2") : fromEnv;
    }();
    return path;
}

QByteArray sinkDescription()
{
    // A value of only whitespace counts as unset. Otherwise the text is parsed as a pipeline
    // description and placed last in the sink bin.
    const QByteArray fromEnv = qgetenv("CHIMECAST_AUDIO_SINK").trimmed();
    return fromEnv.isEmpty() ? QByteArray("autoaudiosink") : fromEnv;
}

// playbin builds its decoders on the fly; the MIDI synthesiser gets its soundfont here,
// before it starts, so it never goes looking for one on its own.
void onElementSetup(GstElement *, GstElement *element, gpointer)
{
    GstElementFactory *factory = gst_element_get_factory(element);
    // Only fluiddec gets the soundfont; every other element is left as built.
    if (factory && std::strcmp(GST_OBJECT_NAME(factory), "fluiddec") == 0)
        g_object_set(element, "soundfont", soundFontPath().constData(), nullptr);
}

// Multiplies each interleaved stereo float frame by the left and right levels of the
// volume word. Runs on the streaming thread; the word is read once per buffer.
GstPadProbeReturn applyVolumeWord(GstPad *, GstPadProbeInfo *info, gpointer)
{
    const quint32 word = volumeWord.load(std::memory_order_relaxed);
    if (word == 0xFFFFFFFFu)
        return GST_PAD_PROBE_OK;
    // make_writable may return a copy, so the probe info is pointed at it. The scaled buffer then
    // goes downstream and the original does not.
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return GST_PAD_PROBE_OK;
    const float left = float(word & 0xFFFFu) / 65535.0f;
    const float right = float(word >> 16) / 65535.0f;
    float *samples = reinterpret_cast<float *>(map.data);
    // One frame is two floats, 8 bytes, so 4096 bytes are 512 frames. The capsfilter upstream is
    // what makes the F32LE interleaved stereo layout hold.
    const gsize frames = map.size / (2 * sizeof(float));
    for (gsize i = 0; i < frames; ++i) {
        samples[2 * i] *= left;
        samples[2 * i + 1] *= right;
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

// The audio sink of a playing pipeline: stereo float, the volume word, then the sink
// chosen by the environment.
GstElement *makeAudioSink(QString *error)
{
    // The first audioconvert meets the capsfilter, where the volume probe sits. The second
    // audioconvert and audioresample then adapt the float stereo to whatever the chosen sink
    // accepts.
    const QByteArray description = QByteArray("audioconvert ! capsfilter name=") + kGainElementName
                                   + " caps=\"audio/x-raw,format=F32LE,layout=interleaved,channels=2\""
                                     " ! audioconvert ! audioresample ! "
                                   + sinkDescription();
    GError *err = nullptr;
    // TRUE ghosts the unlinked sink pad, so playbin can link the bin as its audio sink.
    GstElement *bin = gst_parse_bin_from_description(description.constData(), TRUE, &err);
    if (!bin) {
        setError(error, QStringLiteral("audio sink \"%1\" cannot be built: %2")
                            .arg(QString::fromUtf8(sinkDescription()),
                                 QString::fromUtf8(err ? err->message : "unknown error")));
        if (err)
            g_error_free(err);
        return nullptr;
    }
    if (err)
        g_error_free(err);
    GstElement *gain = gst_bin_get_by_name(GST_BIN(bin), kGainElementName);
    GstPad *pad = gst_element_get_static_pad(gain, "src");
    // The probe lives as long as the bin. The references taken by get_by_name and get_static_pad
    // are dropped, and the bin keeps its elements.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, applyVolumeWord, nullptr, nullptr);
    gst_object_unref(pad);
    gst_object_unref(gain);
    return bin;
}

// A playbin on `source` (a file path, or a network address when `stream`) with the given
// audio sink (ownership passes to the playbin).
GstElement *makePlaybin(const QString &source, bool stream, GstElement *audioSink, QString *error)
{
    QByteArray uri;
    if (stream) {
        uri = source.trimmed().toUtf8();
        if (!gst_uri_is_valid(uri.constData())) {
            setError(error, QStringLiteral("not a network address: %1").arg(source));
            // ref_sink followed by unref destroys a floating sink that never got an owner. Each
            // failure path here frees it this way, since the caller has handed it over.
            gst_object_unref(gst_object_ref_sink(audioSink));
            return nullptr;
        }
    } else {
        GError *err = nullptr;
        gchar *fileUri = gst_filename_to_uri(QFile::encodeName(source).constData(), &err);
        if (!fileUri) {
            setError(error, QStringLiteral("%1: not a usable file name").arg(source));
            if (err)
                g_error_free(err);
            gst_object_unref(gst_object_ref_sink(audioSink));
            return nullptr;
        }
        uri = fileUri;
        g_free(fileUri);
    }
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        setError(error, QStringLiteral("the GStreamer element playbin is missing"));
        gst_object_unref(gst_object_ref_sink(audioSink));
        return nullptr;
    }
    // playbin takes the floating audio sink as its own. The flags restrict decoding to audio.
    g_object_set(playbin, "uri", uri.constData(), "audio-sink", audioSink, "flags", kPlayFlagAudio, nullptr);
    g_signal_connect(playbin, "element-setup", G_CALLBACK(onElementSetup), nullptr);
    return playbin;
}

QString errorText(GstMessage *message)
{
    GError *err = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &err, &debug);
    // Only the GError message is kept; the debug string is freed unread.
    const QString text = QString::fromUtf8(err ? err->message : "stream error");
    if (err)
        g_error_free(err);
    g_free(debug);
    return text;
}

// What kind of trouble an error message is: the sound output when an element of the
// audio sink posted it about a resource, the file's content when a stream could not be
// decoded, otherwise the source itself (missing, unreachable).
PlaybackFault faultOf(GstMessage *message, GstElement *sink)
{
    GError *err = nullptr;
    gst_message_parse_error(message, &err, nullptr);
    const bool resource = err && err->domain == GST_RESOURCE_ERROR;
    const bool stream = err && err->domain == GST_STREAM_ERROR;
    if (err)
        g_error_free(err);
    // A resource error from the sink or any element inside it is SoundDevice. Any other
    // stream-domain error is Format, and everything else is Source. With a null sink, as in
    // mediaFileLengthMs, SoundDevice never comes out.
    if (resource && sink && GST_MESSAGE_SRC(message)
        && (GST_MESSAGE_SRC(message) == GST_OBJECT(sink) || gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT(sink))))
        return PlaybackFault::SoundDevice;
    return stream ? PlaybackFault::Format : PlaybackFault::Source;
}

// Brings `pipeline` to PAUSED and waits until its sinks hold their first sample (or it
// fails, or the time-out passes). Nothing is heard: sinks only render in PLAYING.
bool prepare(GstElement *pipeline, GstElement *sink, const QString &path, QString *error, PlaybackFault *fault)
{
    const GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PAUSED);
    // SUCCESS, or NO_PREROLL from a live source, returns at once without waiting for the bus.
    if (change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL)
        return true;
    GstBus *bus = gst_element_get_bus(pipeline);
    bool prepared = false;
    QString failure = QStringLiteral("%1: cannot be opened").arg(path);
    // The deadline is in microseconds, matching g_get_monotonic_time.
    const gint64 deadline = g_get_monotonic_time() + gint64(GstMediaPlayer::kPrepareTimeoutMs) * 1000;
    for (;;) {
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0) {
            failure = QStringLiteral("%1: not ready within %2 ms").arg(path).arg(GstMediaPlayer::kPrepareTimeoutMs);
            break;
        }
        // left is in microseconds, and times 1000 gives the nanoseconds the bus expects.
        GstMessage *message = gst_bus_timed_pop_filtered(bus, GstClockTime(left) * 1000,
                                                         GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
        // An empty pop just loops back, so the deadline check ends the wait.
        if (!message)
            continue;
        const bool done = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE;
        if (!done) {
            failure = QStringLiteral("%1: %2").arg(path, errorText(message));
            if (fault)
                *fault = faultOf(message, sink);
        }
        gst_message_unref(message);
        // The first ASYNC_DONE or ERROR decides the result, and the loop stops there.
        prepared = done;
        break;
    }
    gst_object_unref(bus);
    if (!prepared)
        setError(error, failure);
    return prepared;
}

void destroyPipeline(GstElement *pipeline)
{
    // The pipeline goes to NULL before the last reference is dropped, so its elements release
    // their resources.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

qint64 queryMs(GstElement *pipeline, bool duration)
{
    gint64 ns = -1;
    const bool ok = duration ? gst_element_query_duration(pipeline, GST_FORMAT_TIME, &ns)
                             : gst_element_query_position(pipeline, GST_FORMAT_TIME, &ns);
    // For example, 2,500,000,000 ns gives 2500 ms. A failed query or a negative value gives -1.
    return ok && ns >= 0 ? qint64(ns / GST_MSECOND) : -1;
}

bool checkFile(const QString &path, QString *error)
{
    // Directories and missing paths both fail here, before GStreamer is involved.
    if (!QFileInfo(path).isFile()) {
        setError(error, QStringLiteral("%1: no such file").arg(path));
        return false;
    }
    return true;
}

} // namespace

GstMediaPlayer::GstMediaPlayer(QObject *parent)
    : Playback(parent)
{}

GstMediaPlayer::~GstMediaPlayer()
{
    // The blocker keeps close() from emitting ended while the object is being destroyed.
    const QSignalBlocker quiet(this);
    close();
}

bool GstMediaPlayer::open(const QString &source, QString *error, PlaybackFault *fault)
{
    // The fault defaults to Source, so the early returns that do not set it report Source.
    close();
    if (fault)
        *fault = PlaybackFault::Source;
    // Any "://" marks a network address. Everything else is a file path that must exist.
    const bool stream = source.contains(QStringLiteral("://"));
    if (!initGstreamer(error) || (!stream && !checkFile(source, error)))
        return false;
    GstElement *sink = makeAudioSink(error);
    if (!sink) {
        if (fault)
            *fault = PlaybackFault::SoundDevice;
        return false;
    }
    // The meter goes into the sink bin while it is still unlinked from any pipeline. Without
    // it the source plays all the same, unmeasured.
    auto meter = std::make_unique<LevelMeter>();
    QString meterError;
    // A meter that cannot attach is only logged; playback goes on without level reports.
    if (!meter->attach(sink, &meterError)) {
        qCWarning(lcPlatform).noquote() << QStringLiteral("%1: not measured: %2").arg(source, meterError);
        meter.reset();
    }
    GstElement *playbin = makePlaybin(source, stream, sink, error);
    // makePlaybin has already freed the sink on failure, and the meter goes with this scope.
    if (!playbin)
        return false;
    // A file is prepared now; a network address is connected by play(), never waited for.
    if (!stream && !prepare(playbin, sink, source, error, fault)) {
        // The playbin owns the sink, so destroying it frees the sink and the meter elements too.
        destroyPipeline(playbin);
        return false;
    }
    pipeline_ = playbin;
    sink_ = sink;
    meter_ = std::move(meter);
    source_ = source;
    stream_ = stream;
    phase_ = Phase::Ready;
    GstBus *bus = gst_element_get_bus(pipeline_);
    // The watch runs on the main context of the calling thread, so handle() runs there as well.
    watch_ = gst_bus_add_watch(bus, &GstMediaPlayer::onBusMessage, this);
    gst_object_unref(bus);
    return true;
}

int GstMediaPlayer::onBusMessage(GstBus *, GstMessage *message, void *self)
{
    static_cast<GstMediaPlayer *>(self)->handle(message);
    // Returning TRUE keeps the watch installed until close() removes it.
    return TRUE;
}

void GstMediaPlayer::handle(GstMessage *message)
{
    // Level messages are taken by the meter first and go no further.
    if (meter_ && meter_->takeMessage(message))
        return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_STATE_CHANGED: {
        // State changes of child elements are ignored; only the whole pipeline reaching PLAYING
        // counts.
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(pipeline_))
            break;
        GstState oldState, newState, pending;
        gst_message_parse_state_changed(message, &oldState, &newState, &pending);
        // The pipeline plays: its sink holds the first sample and the clock runs.
        if (newState == GST_STATE_PLAYING && phase_ == Phase::Starting) {
            phase_ = Phase::Playing;
            runPositionClock(true);
            Q_EMIT started();
        }
        break;
    }
    case GST_MESSAGE_EOS:
        // A file was prepared up to its first sample, so it had sound even when it ends
        // before its playing was seen; a stream that ends before it played had none.
        if (phase_ == Phase::Starting && !stream_) {
            phase_ = Phase::Playing;
            Q_EMIT started();
        }
        if (phase_ == Phase::Starting)
            finish(PlaybackEnd::Error, PlaybackFault::Source, QStringLiteral("%1: ended before it sounded").arg(source_));
        else if (phase_ == Phase::Playing || phase_ == Phase::Paused)
            finish(PlaybackEnd::EndOfData, PlaybackFault::Source, QString());
        break;
    case GST_MESSAGE_ERROR:
        // Errors after the end or after closing are ignored, so one play ends at most once.
        if (phase_ != Phase::Ended && phase_ != Phase::Closed) {
            // What a stream cannot deliver is the source's fault, whatever element says so.
            PlaybackFault fault = faultOf(message, sink_);
            if (stream_ && fault == PlaybackFault::Format)
                fault = PlaybackFault::Source;
            finish(PlaybackEnd::Error, fault, QStringLiteral("%1: %2").arg(source_, errorText(message)));
        }
        break;
    default: break;
    }
}

void GstMediaPlayer::finish(PlaybackEnd reason, PlaybackFault fault, const QString &error)
{
    // An error while still Starting emits failed. After sound was heard, or at end of data, ended
    // is emitted along with the level report.
    const bool sounded = phase_ == Phase::Playing || phase_ == Phase::Paused;
    phase_ = Phase::Ended;
    runPositionClock(false);
    if (sounded || reason == PlaybackEnd::EndOfData) {
        reportLevel();
        Q_EMIT ended(reason, error);
    }
    else
        Q_EMIT failed(fault, error);
}

void GstMediaPlayer::endByCaller()
{
    // The phase is left to the caller: stop sets Ready, close sets Closed.
    const bool sounded = phase_ == Phase::Playing || phase_ == Phase::Paused;
    runPositionClock(false);
    if (sounded) {
        reportLevel();
        Q_EMIT ended(PlaybackEnd::Stopped, QString());
    }
}

void GstMediaPlayer::reportLevel()
{
    if (meter_)
        Q_EMIT deviceReport(meter_->take());
}

bool GstMediaPlayer::play(QString *error, PlaybackFault *fault)
{
    if (!pipeline_) {
        setError(error, QStringLiteral("nothing is open"));
        if (fault)
            *fault = PlaybackFault::Source;
        return false;
    }
    // Resuming from Paused goes straight to Playing, without waiting for the bus or emitting
    // started again.
    if (phase_ == Phase::Paused) {
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            setError(error, QStringLiteral("%1: cannot continue").arg(source_));
            if (fault)
                *fault = PlaybackFault::SoundDevice;
            return false;
        }
        phase_ = Phase::Playing;
        runPositionClock(true);
        return true;
    }
    // A repeated play() while starting or playing changes nothing.
    if (phase_ == Phase::Playing || phase_ == Phase::Starting)
        return true;
    // From the start when it ended or stands at its end.
    if (!stream_) {
        const qint64 length = lengthMs();
        const qint64 position = positionMs();
        // For example, a length of 30000 ms and a position of 30000 ms rewinds to 0 before
        // playing. After a seek the phase is Ready and the seek point is kept.
        if (phase_ == Phase::Ended || (length > 0 && position >= length)) {
            gst_element_set_state(pipeline_, GST_STATE_PAUSED);
            gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                    GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
        }
    }
    // Starting is set before the state change, so the later PLAYING message on the watch emits
    // started.
    phase_ = Phase::Starting;
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The reason is on the bus already; take it now rather than from the watch.
        GstBus *bus = gst_element_get_bus(pipeline_);
        // Popping removes the error from the bus, so the watch does not handle it a second time.
        GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        setError(error, message ? QStringLiteral("%1: %2").arg(source_, errorText(message))
                                : QStringLiteral("%1: the audio sink cannot start").arg(source_));
        if (fault)
            *fault = message ? faultOf(message, sink_) : PlaybackFault::SoundDevice;
        if (message)
            gst_message_unref(message);
        phase_ = Phase::Ended;
        return false;
    }
    return true;
}

void GstMediaPlayer::pause()
{
    if (!pipeline_)
        return;
    gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    // Only Playing becomes Paused; a pause while Starting leaves the phase as it is.
    if (phase_ == Phase::Playing)
        phase_ = Phase::Paused;
    runPositionClock(false);
}

void GstMediaPlayer::stop()
{
    if (!pipeline_)
        return;
    endByCaller();
    if (stream_) {
        // A live stream cannot rewind: it is disconnected, and play() connects again.
        gst_element_set_state(pipeline_, GST_STATE_READY);
    } else {
        gst_element_set_state(pipeline_, GST_STATE_PAUSED);
        gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                0);
    }
    // From Ready, the next play() goes through Starting again and emits started again.
    phase_ = Phase::Ready;
}

bool GstMediaPlayer::seek(qint64 ms)
{
    // Streams and negative positions refuse to seek.
    if (!pipeline_ || ms < 0 || stream_)
        return false;
    if (phase_ == Phase::Ended)
        phase_ = Phase::Ready;
    // ACCURATE lands on the asked time, unlike the key-unit rewinds to 0 elsewhere.
    return gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                   GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), ms * GST_MSECOND);
}

void GstMediaPlayer::close()
{
    if (!pipeline_)
        return;
    endByCaller();
    // The watch is removed before the pipeline is destroyed, so no message reaches a half-cleared
    // player.
    if (watch_) {
        GstBus *bus = gst_element_get_bus(pipeline_);
        gst_bus_remove_watch(bus);
        gst_object_unref(bus);
        watch_ = 0;
    }
    destroyPipeline(pipeline_);
    meter_.reset();
    pipeline_ = nullptr;
    sink_ = nullptr;
    source_.clear();
    stream_ = false;
    phase_ = Phase::Closed;
}

qint64 GstMediaPlayer::positionMs() const
{
    return pipeline_ ? queryMs(pipeline_, false) : -1;
}

qint64 GstMediaPlayer::lengthMs() const
{
    return pipeline_ ? queryMs(pipeline_, true) : -1;
}

std::unique_ptr<Playback> createMediaPlayback()
{
    return std::make_unique<GstMediaPlayer>();
}

// Measures a file through a fakesink with no bus watch, blocking for up to kPrepareTimeoutMs. The
// null sink passed to prepare means the fault is never SoundDevice.
qint64 mediaFileLengthMs(const QString &path, QString *error)
{
    if (!initGstreamer(error) || !checkFile(path, error))
        return -1;
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    if (!sink) {
        setError(error, QStringLiteral("the GStreamer element fakesink is missing"));
        return -1;
    }
    GstElement *playbin = makePlaybin(path, false, sink, error);
    if (!playbin)
        return -1;
    qint64 length = -1;
    if (prepare(playbin, nullptr, path, error, nullptr)) {
        length = queryMs(playbin, true);
        if (length < 0)
            setError(error, QStringLiteral("%1: length unknown").arg(path));
    }
    destroyPipeline(playbin);
    return length;
}

void setMediaVolumeWord(quint32 word)
{
    // Relaxed ordering is enough, since each probe reads the word once per buffer. The next buffer
    // of every player in the process uses the new levels.
    volumeWord.store(word, std::memory_order_relaxed);
}

quint32 mediaVolumeWord()
{
    return volumeWord.load(std::memory_order_relaxed);
}
