/*
 * Records audio from a capture source into a WAV file. start() writes a header with a zero length
 * to a hidden ".part" file beside the target and builds a source ! queue ! audioconvert !
 * audioresample ! capsfilter ! fakesink pipeline; a buffer probe on the fakesink hands each buffer
 * to writeSamples() on the streaming thread. start() succeeds only once a first sample has
 * arrived. stop() sends end of stream and waits for it, then finish() stops the pipeline, trims to
 * whole frames, rewrites the header with the real size and renames the part file onto the target.
 * fileLock_ guards fd_ between the streaming thread and the caller, and the bus is only popped,
 * never watched.
 */
#include "platform/gst_recorder.h"

#include "platform/gstreamer.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gst/gst.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The name by which start() finds the fakesink again after parsing, to put the probe on its pad.
constexpr const char kSinkName[] = "chimecast_record_sink";
// A RIFF header of 12 bytes, a 24-byte fmt chunk and the 8-byte data chunk header.
constexpr int kHeaderBytes = 44;
// A RIFF size is 32 bits: the data chunk stops short of it.
constexpr qint64 kMaxDataBytes = qint64(0xFFFFFFFFu) - 36;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool hasElement(const char *name)
{
    GstElementFactory *factory = gst_element_factory_find(name);
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

// ENOSPC, EFBIG and EDQUOT all give one fixed text; any other errno gives strerror's text in the
// local 8-bit encoding.
QString writeErrorText(int err)
{
    if (err == ENOSPC || err == EFBIG || err == EDQUOT)
        return QStringLiteral("磁盘空间不足");
    return QString::fromLocal8Bit(std::strerror(err));
}

// Runs on the streaming thread for each buffer that reaches the fakesink's pad. It always returns
// OK, so the buffer goes on to the fakesink, which drops it; a buffer that cannot be mapped passes
// on without being written.
GstPadProbeReturn onBuffer(GstPad *, GstPadProbeInfo *info, gpointer self)
{
    GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        static_cast<GstRecorder *>(self)->writeSamples(map.data, qsizetype(map.size));
        gst_buffer_unmap(buffer, &map);
    }
    return GST_PAD_PROBE_OK;
}

} // namespace

// Example: 2 channels, 44100 Hz, 16 bits give a byte rate of 2*44100*2 = 176400 and a block align
// of 4.
QByteArray wavHeader(const RecordFormat &format, quint32 dataBytes)
{
    QByteArray h(kHeaderBytes, '\0');
    char *p = h.data();
    const int bytesPerSample = format.bits / 8;
    auto put32 = [p](int at, quint32 v) { qToLittleEndian<quint32>(v, p + at); };
    auto put16 = [p](int at, quint16 v) { qToLittleEndian<quint16>(v, p + at); };
    std::memcpy(p, "RIFF", 4);
    // This sum is 32-bit; writeSamples() keeps dataBytes at most kMaxDataBytes, so it reaches at
    // most 0xFFFFFFFF.
    put32(4, 36 + dataBytes);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    put32(16, 16);
    put16(20, 1); // PCM
    put16(22, quint16(format.channels));
    put32(24, quint32(format.rate));
    put32(28, quint32(format.channels * format.rate * bytesPerSample));
    put16(32, quint16(format.channels * bytesPerSample));
    put16(34, quint16(format.bits));
    std::memcpy(p + 36, "data", 4);
    put32(40, dataBytes);
    return h;
}

std::unique_ptr<AudioRecorder> createAudioRecorder()
{
    return std::make_unique<GstRecorder>();
}

// Prefers pulsesrc when PULSE_SERVER is set or the pulse socket exists under XDG_RUNTIME_DIR, then
// pipewiresrc when the pipewire-0 socket exists; each is chosen only if its element is installed.
// Otherwise ALSA's default device is used, and also when GStreamer cannot start.
QByteArray GstRecorder::defaultSource()
{
    if (!initGstreamer())
        return "alsasrc device=default";
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const bool pulse = !qgetenv("PULSE_SERVER").isEmpty()
                       || (!runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime + "/pulse/native")));
    if (pulse && hasElement("pulsesrc"))
        return "pulsesrc";
    if (!runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime + "/pipewire-0"))
        && hasElement("pipewiresrc"))
        return "pipewiresrc";
    return "alsasrc device=default";
}

// stop() finishes a running recording, so its audio still ends up under the target name; a failure
// here can only be logged.
GstRecorder::~GstRecorder()
{
    QString error;
    if (!stop(&error))
        qWarning().noquote() << QStringLiteral("chimecast: recording not finished: %1").arg(error);
}

void GstRecorder::writeSamples(const quint8 *data, qsizetype size)
{
    if (size <= 0)
        return;
    std::lock_guard<std::mutex> lock(fileLock_);
    // This is set even when nothing is written (file closed or already failed), so start()'s wait
    // ends as soon as audio flows.
    firstSample_.store(true);
    if (fd_ < 0 || writeFailed_.load())
        return;
    // Past the cap, only the remaining room is written before the recording is marked failed.
    // Example: with room 100 and a 4096-byte buffer, 100 bytes are written and EFBIG is kept.
    qint64 room = kMaxDataBytes - written_.load();
    if (room < size) {
        size = qsizetype(room);
        writeErrno_.store(EFBIG);
        writeFailed_.store(true);
    }
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size_t(size));
        // A write interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 sets no errno, so it counts as a full disk.
        if (n <= 0) {
            writeErrno_.store(n < 0 ? errno : ENOSPC);
            writeFailed_.store(true);
            return;
        }
        written_ += n;
        data += n;
        size -= n;
    }
}

// Waits up to timeoutMs (0 only checks) for an error or an end of stream. True for an error, with
// its text in *reason. For an end of stream it returns true only when endOfStream is given;
// without it, that message is consumed and false is returned.
bool GstRecorder::popBusError(int timeoutMs, QString *reason, bool *endOfStream)
{
    if (endOfStream)
        *endOfStream = false;
    GstBus *bus = gst_element_get_bus(pipeline_);
    GstMessage *msg = gst_bus_timed_pop_filtered(bus, GstClockTime(timeoutMs) * GST_MSECOND,
                                                 GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    gst_object_unref(bus);
    if (!msg)
        return false;
    bool got = false;
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
        GError *err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        setError(reason, QString::fromUtf8(err ? err->message : "unknown error"));
        if (err)
            g_error_free(err);
        got = true;
    } else if (endOfStream) {
        *endOfStream = true;
        got = true;
    }
    gst_message_unref(msg);
    return got;
}

bool GstRecorder::start(const QString &path, const RecordFormat &format, QString *error)
{
    if (pipeline_) {
        setError(error, QStringLiteral("已有录音正在进行"));
        return false;
    }
    if (!initGstreamer()) {
        setError(error, QStringLiteral("GStreamer 无法初始化"));
        return false;
    }
    // Only 1 or 2 channels, 8 or 16 bits, and 1000 to 192000 Hz are accepted.
    if ((format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16) || format.rate < 1000
        || format.rate > 192000) {
        setError(error, QStringLiteral("录音格式无效"));
        return false;
    }
    const QFileInfo target(path);
    format_ = format;
    target_ = target.absoluteFilePath();
    // For example, /tmp/take.wav is recorded into /tmp/.take.wav.part.
    partPath_ = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".part");
    // The counters are reset before the probe exists, so they never carry over from an earlier
    // recording.
    written_ = 0;
    firstSample_ = false;
    writeFailed_ = false;
    writeErrno_ = 0;

    const QByteArray partName = QFile::encodeName(partPath_);
    const int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error, QStringLiteral("无法建立录音文件：%1").arg(writeErrorText(errno)));
        return false;
    }
    // The length fields stay zero until finish() knows the size.
    const QByteArray header = wavHeader(format_, 0);
    if (::write(fd, header.constData(), size_t(header.size())) != header.size()) {
        setError(error, QStringLiteral("无法写入录音文件：%1").arg(writeErrorText(errno)));
        ::close(fd);
        ::unlink(partName.constData());
        return false;
    }
    {
        // Published under the lock because writeSamples() reads fd_ under it.
        std::lock_guard<std::mutex> lock(fileLock_);
        fd_ = fd;
    }

    // The variable holds pipeline description text, so it may carry element properties.
    QByteArray source = qgetenv("CHIMECAST_RECORD_SOURCE").trimmed();
    if (source.isEmpty())
        source = defaultSource();
    // WAV PCM stores 8-bit samples unsigned and 16-bit samples signed little-endian; audioconvert
    // and audioresample turn whatever the source gives into these caps.
    const QByteArray caps = QByteArray("audio/x-raw,format=") + (format.bits == 8 ? "U8" : "S16LE")
                            + ",layout=interleaved,rate=" + QByteArray::number(format.rate)
                            + ",channels=" + QByteArray::number(format.channels);
    const QByteArray description = source + " ! queue ! audioconvert ! audioresample ! capsfilter caps=\"" + caps
                                   + "\" ! fakesink name=" + kSinkName + " sync=false async=false";
    GError *err = nullptr;
    pipeline_ = gst_parse_launch(description.constData(), &err);
    if (err) {
        // A description that parses with a missing element still returns a pipeline.
        setError(
            error,
            QStringLiteral("录音来源“%1”无法建立：%2").arg(QString::fromUtf8(source), QString::fromUtf8(err->message)));
        g_error_free(err);
        // Also closes the part file, which is then removed.
        releasePipeline();
        QFile::remove(partPath_);
        return false;
    }
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline_), kSinkName);
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    // this is the probe's user data, so every path that drops the recorder first brings the
    // pipeline to NULL.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onBuffer, this, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);

    QString reason;
    bool endOfStream = false;
    bool ok = gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    // A failed state change usually posts its reason at once; only without one is a fixed text
    // used.
    if (!ok && !popBusError(0, &reason, nullptr))
        reason = QStringLiteral("录音设备无法打开");
    // Polls the bus in 10 ms steps until the first sample. An error or an end of stream ends the
    // wait, and so does kFirstSampleTimeoutMs without a sample.
    for (int waited = 0; ok && !firstSample_.load(); waited += 10) {
        if (popBusError(10, &reason, &endOfStream)) {
            ok = false;
            if (endOfStream)
                reason = QStringLiteral("录音来源没有送来声音");
        } else if (waited >= kFirstSampleTimeoutMs) {
            ok = false;
            reason = QStringLiteral("录音设备没有送来声音");
        }
    }
    if (!ok) {
        setError(error, reason);
        releasePipeline();
        QFile::remove(partPath_);
        return false;
    }
    return true;
}

// Used when start() fails: the file is closed as it is, header unfixed, for the caller to delete.
void GstRecorder::releasePipeline()
{
    if (pipeline_) {
        // Joins the streaming threads: no buffer reaches writeSamples() after this.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }
    std::lock_guard<std::mutex> lock(fileLock_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool GstRecorder::finish(QString *error)
{
    // The pipeline goes to NULL before fileLock_ is taken: the streaming thread may be waiting for
    // that lock inside writeSamples(), and going to NULL waits for that thread.
    if (pipeline_) {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_object_unref(pipeline_);
        pipeline_ = nullptr;
    }
    std::lock_guard<std::mutex> lock(fileLock_);
    if (fd_ < 0)
        return true;
    const int blockAlign = format_.channels * (format_.bits / 8);
    // Drops a partial frame. Example: stereo 16-bit gives a block align of 4, so 1003 bytes
    // written become 1000.
    const qint64 data = written_.load() / blockAlign * blockAlign;
    written_ = data;
    const QByteArray header = wavHeader(format_, quint32(data));
    // Cuts the file to the header plus whole frames, writes the real header at offset 0 and syncs;
    // the && stops at the first failure.
    bool ok = ::ftruncate(fd_, kHeaderBytes + data) == 0
              && ::pwrite(fd_, header.constData(), size_t(header.size()), 0) == header.size() && ::fsync(fd_) == 0;
    // Kept before close(), which may change errno.
    const int err = errno;
    // close() is tried even after a failure, so the descriptor is always released.
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok) {
        setError(error, QStringLiteral("录音文件无法写完：%1").arg(writeErrorText(err)));
        return false;
    }
    // The target name appears only after the data is synced; if the rename fails, the part file
    // stays.
    if (::rename(QFile::encodeName(partPath_).constData(), QFile::encodeName(target_).constData()) != 0) {
        setError(
            error,
            QStringLiteral("录音文件无法改名为“%1”：%2").arg(target_, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    return true;
}

bool GstRecorder::stop(QString *error)
{
    // True when nothing is recording, also after checkFailure() has already finished the file.
    if (!pipeline_)
        return true;
    // End of stream from the source lets every queued buffer reach the file first.
    gst_element_send_event(pipeline_, gst_event_new_eos());
    QString reason;
    bool endOfStream = false;
    // Waits up to kEndOfStreamTimeoutMs in 20 ms steps; whether the end of stream came or not,
    // finish() keeps what arrived.
    for (int waited = 0; waited < kEndOfStreamTimeoutMs && !endOfStream; waited += 20) {
        if (popBusError(20, &reason, &endOfStream) && !endOfStream)
            break; // an error ends the stream as well
    }
    return finish(error);
}

// Polled by the owner. A write failure is checked before the bus, and a source that reaches its
// end counts as a failure too. Any failure finishes the file, keeping the audio so far under the
// target name, and adds finish()'s own error to the reason. False while the recording is healthy
// or none runs.
bool GstRecorder::checkFailure(QString *reason)
{
    if (!pipeline_)
        return false;
    QString why;
    bool endOfStream = false;
    if (writeFailed_.load()) {
        why = writeErrorText(writeErrno_.load());
    } else if (popBusError(0, &why, &endOfStream)) {
        if (endOfStream)
            why = QStringLiteral("录音来源已停止");
    } else {
        return false;
    }
    QString finishError;
    if (!finish(&finishError))
        why += QStringLiteral("；") + finishError;
    setError(reason, why);
    return true;
}
