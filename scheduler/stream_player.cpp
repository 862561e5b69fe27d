#include "scheduler/stream_player.h"

#include "core/logging.h"

#include "platform/media_player.h"

#include <gst/gst.h>

namespace {

double volumeFromWord(quint32 word)
{
    const double left = double(word & 0xffffu) / 65535.0;
    const double right = double(word >> 16) / 65535.0;
    return (left + right) / 2.0;
}

QString takeError(GError *err)
{
    const QString text = err ? QString::fromUtf8(err->message) : QString();
    if (err)
        g_error_free(err);
    return text;
}

} // namespace

StreamPlayer::StreamPlayer(QObject *parent)
    : QObject(parent)
{
    poll_.setInterval(250);
    connect(&poll_, &QTimer::timeout, this, &StreamPlayer::poll);
    reconnect_.setSingleShot(true);
    connect(&reconnect_, &QTimer::timeout, this, &StreamPlayer::retry);
}

StreamPlayer::~StreamPlayer()
{
    stop();
}

void StreamPlayer::setReconnect(int tries, int firstDelayMs, int maxDelayMs)
{
    tries_ = qMax(0, tries);
    firstDelayMs_ = qMax(0, firstDelayMs);
    maxDelayMs_ = qMax(firstDelayMs_, maxDelayMs);
}

bool StreamPlayer::play(const QString &url)
{
    stop();
    url_ = url;
    lastError_.clear();
    sounded_ = false;
    triedSounded_ = false;
    attempt_ = 0;
    GError *err = nullptr;
    if (!gst_init_check(nullptr, nullptr, &err)) {
        lastError_ = QStringLiteral("GStreamer: %1").arg(takeError(err));
        return false;
    }
    if (!gst_uri_is_valid(url.trimmed().toUtf8().constData())) {
        lastError_ = QStringLiteral("not a network address: %1").arg(url);
        return false;
    }
    return startPipeline();
}

bool StreamPlayer::startPipeline()
{
    const QByteArray uri = url_.trimmed().toUtf8();
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) {
        lastError_ = QStringLiteral("GStreamer playbin is not available");
        return false;
    }
    GError *err = nullptr;
    QByteArray sinkText = qgetenv("CHIMECAST_AUDIO_SINK").trimmed();
    if (sinkText.isEmpty())
        sinkText = "autoaudiosink";
    GstElement *sink = gst_parse_bin_from_description(sinkText.constData(), TRUE, &err);
    if (!sink) {
        lastError_ = QStringLiteral("audio sink \"%1\": %2").arg(QString::fromUtf8(sinkText), takeError(err));
        gst_object_unref(playbin);
        return false;
    }
    if (err)
        g_error_free(err);
    // Audio only: a stream's video, if any, is not shown.
    GstElement *fakeVideo = gst_element_factory_make("fakesink", nullptr);
    g_object_set(playbin, "uri", uri.constData(), "audio-sink", sink, "volume", volumeFromWord(mediaVolumeWord()),
                 nullptr);
    if (fakeVideo)
        g_object_set(playbin, "video-sink", fakeVideo, nullptr);
    if (gst_element_set_state(playbin, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        lastError_ = QStringLiteral("cannot start the stream %1").arg(url_);
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
        return false;
    }
    pipeline_ = playbin;
    poll_.start();
    return true;
}

void StreamPlayer::releasePipeline()
{
    poll_.stop();
    if (!pipeline_)
        return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
}

void StreamPlayer::stop()
{
    reconnect_.stop();
    releasePipeline();
}

qint64 StreamPlayer::positionMs() const
{
    gint64 pos = -1;
    if (pipeline_ && gst_element_query_position(pipeline_, GST_FORMAT_TIME, &pos) && pos >= 0)
        return pos / GST_MSECOND;
    return -1;
}

void StreamPlayer::poll()
{
    if (!pipeline_)
        return;
    g_object_set(pipeline_, "volume", volumeFromWord(mediaVolumeWord()), nullptr);
    if (!triedSounded_ && positionMs() > 0) {
        triedSounded_ = true;
        if (!sounded_) {
            sounded_ = true;
            Q_EMIT sounding();
        } else if (attempt_ > 0) {
            qCInfo(lcScheduler).noquote()
                << QStringLiteral("network programme %1 reconnected at try %2").arg(url_).arg(attempt_);
            Q_EMIT reconnected(attempt_);
        }
        attempt_ = 0;
    }
    GstBus *bus = gst_element_get_bus(pipeline_);
    QString reason;
    bool ended = false;
    while (GstMessage *msg = gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS))) {
        if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR && reason.isEmpty()) {
            GError *err = nullptr;
            gst_message_parse_error(msg, &err, nullptr);
            reason = takeError(err);
        } else if (reason.isEmpty()) {
            reason = QStringLiteral("end of stream");
            ended = true;
        }
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
    if (reason.isEmpty())
        return;
    // A stream with a known length that reached it has ended as it should; a live stream
    // has no end of its own.
    gint64 duration = -1;
    const bool finished = ended && gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && duration > 0
                          && (positionMs() < 0 || positionMs() >= duration / GST_MSECOND - 1000);
    lost(reason, !finished);
}

void StreamPlayer::lost(const QString &reason, bool reconnect)
{
    releasePipeline();
    if (reconnect && sounded_ && attempt_ < tries_) {
        ++attempt_;
        qint64 delay = firstDelayMs_;
        for (int i = 1; i < attempt_ && delay < maxDelayMs_; ++i)
            delay *= 2;
        const int wait = int(qMin<qint64>(delay, maxDelayMs_));
        qCWarning(lcScheduler).noquote() << QStringLiteral("network programme %1 lost (%2); reconnecting, try %3 of %4 in %5 ms")
                                                .arg(url_, reason)
                                                .arg(attempt_)
                                                .arg(tries_)
                                                .arg(wait);
        Q_EMIT reconnecting(attempt_, tries_, wait, reason);
        reconnect_.start(wait);
        return;
    }
    lastError_ = reconnect && attempt_ > 0 ? QStringLiteral("%1 (%2 reconnect tries failed)").arg(reason).arg(attempt_)
                                           : reason;
    qCWarning(lcScheduler).noquote() << QStringLiteral("network programme %1 stopped: %2").arg(url_, lastError_);
    Q_EMIT stopped(lastError_);
}

void StreamPlayer::retry()
{
    triedSounded_ = false;
    if (!startPipeline())
        lost(lastError_, true);
}
