/* "Network Streaming Module": the module's descriptor, its reports, settings and open. */
#include "sonvox/modules/input_network/sv_network_input.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "sonvox/engine/sv_errors.h"
#include "sonvox/modules/input_network/sv_net_internal.h"
#include "sonvox/modules/input_network/sv_net_socket.h"

#define TCP_CONNECT_TIMEOUT 10000
/* Without INPUT.STREAM.STALL-TIMEOUT a stream silent for this many read time-outs has
 * died (20 s by default). */
#define DEFAULT_STALL_READS 200

/* Each report names its source by the module entry's id, or by 1 when the input was made without
   an entry; network_create and stream_end fall back to the same value. */
static int source_id(const net_input *in)
{
    return in->entry ? in->entry->id : 1;
}

/* Without a decoder or its progress callback the report is dropped, so the ring and scheme code
   can report freely on an input made with a NULL decoder. */
void net_progress(const net_input *in, int code, int value, const char *text)
{
    if (in->decoder && in->decoder->progress)
        in->decoder->progress(in->decoder->engine, source_id(in), code, value, text);
}

void net_debug(const net_input *in, int level, const char *text, const char *detail)
{
    if (in->decoder && in->decoder->debug)
        in->decoder->debug(in->decoder->engine, source_id(in), level, text, detail);
}

void net_debug_host(const net_input *in, const char *text, const char *host, int port)
{
    char detail[256];
    snprintf(detail, sizeof detail, "host %.200s, port %d", host, port);
    net_debug(in, 0, text, detail);
}

/* Whole seconds print as seconds, anything else in milliseconds: 20000 gives "20 s", 250 gives
   "250 ms", 1500 gives "1500 ms". It returns the caller's buffer so the call can sit inside
   another snprintf's arguments. */
const char *net_duration_text(int ms, char *buffer, int size)
{
    if (ms % 1000 == 0)
        snprintf(buffer, (size_t)size, "%d s", ms / 1000);
    else
        snprintf(buffer, (size_t)size, "%d ms", ms);
    return buffer;
}

void net_set_property(const net_input *in, const char *name, const char *value)
{
    /* The changed flag is raised only when the property was actually stored, so a failed set does
       not make the player reread the stream information. */
    sv_stream_info *stream = in->decoder ? in->decoder->stream : NULL;
    if (!stream || !stream->properties)
        return;
    if (sv_props_set_string(stream->properties, name, value) == 0)
        stream->changed |= SV_STREAM_PROPERTIES_CHANGED;
}

static int network_probe(const char *name)
{
    /* Prefixes are matched without regard to case; 0 claims the name for this module, -1 declines
       it. */
    static const char *const prefixes[] = {"http://", "ftp://", "udp://", "tcp://", "icy://"};
    if (!name)
        return -1;
    for (size_t i = 0; i < sizeof prefixes / sizeof prefixes[0]; i++)
        if (strncasecmp(name, prefixes[i], strlen(prefixes[i])) == 0)
            return 0;
    return -1;
}

static void set_text(char *dst, size_t size, const char *text)
{
    snprintf(dst, size, "%s", text);
}

static int network_info(sv_module_info *info, int flags)
{
    if (!info)
        return SV_ERR_INVALID_PARAMETERS;
    /* The caller's device index is read before SV_INFO_DEVICE_COUNT overwrites info->count with 1,
       so the index check below sees what was asked for. Only device 0 exists. */
    int device = info->count;
    if (flags & SV_INFO_NAME) {
        set_text(info->name, sizeof info->name, sv_network_input_module.name);
        set_text(info->description, sizeof info->description, sv_network_input_module.description);
    }
    /* When both SV_INFO_NAME and SV_INFO_DEVICE are set, the device texts are written last and
       win. */
    if (flags & SV_INFO_DEVICE) {
        if (device != 0)
            return SV_ERR_INVALID_PARAMETERS;
        set_text(info->name, sizeof info->name, "http://*, ftp://*, udp://*, icy://*");
        set_text(info->description, sizeof info->description, "streaming url");
        info->flags = 1;
    }
    if (flags & SV_INFO_DEVICE_COUNT)
        info->count = 1;
    return 0;
}

/* An integer setting of the decoder environment: its value when it is at least
 * `least`, else the fallback. */
static int setting(const net_input *in, const char *name, int fallback, int least)
{
    /* A missing setting, or one below `least`, yields the fallback. So MIN-RATE 0 is kept (least
       0) and turns the rate check off, while BUFFER-SIZE 0 falls back to 131072. */
    int v = fallback;
    if (in->decoder && in->decoder->environment && sv_props_get_int(in->decoder->environment, name, &v) == 0
        && v >= least)
        return v;
    return fallback;
}

/* The INPUT.STREAM settings, kept to values the ring can work with, and the deadlines
 * and reconnect settings of a stream. */
static void read_stream_settings(net_input *in)
{
    in->buffer_size = setting(in, "INPUT.STREAM.BUFFER-SIZE", 131072, 1);
    in->max_packet = setting(in, "INPUT.STREAM.MAX-PACKET-SIZE", 8192, 1);
    in->high_mark = setting(in, "INPUT.STREAM.HIGH-MARK", 16384, 1);
    in->read_timeout = setting(in, "INPUT.STREAM.READ-TIMEOUT", 100, 1);
    in->max_accu = setting(in, "INPUT.STREAM.MAX-ACCU", 2048, 1);
    in->force_fill = setting(in, "INPUT.STREAM.FORCE-FILL-ZONE", 2048, 1);
    /* net_receive receives only when at least max_packet bytes are free, and net_read refuses
       reads larger than buffer_size minus max_packet. Doubling keeps that largest read at no less
       than max_packet: MAX-PACKET-SIZE 100000 with the default buffer makes the ring 200000 bytes. */
    if (in->buffer_size < 2 * in->max_packet)
        in->buffer_size = 2 * in->max_packet;
    /* A mark the ring cannot reach would keep every read waiting. */
    if (in->high_mark > in->buffer_size - in->max_packet)
        in->high_mark = in->buffer_size - in->max_packet;
    /* The default is derived from the read time-out just read: 200 × 100 ms = 20000 ms. */
    in->stall_timeout = setting(in, "INPUT.STREAM.STALL-TIMEOUT", DEFAULT_STALL_READS * in->read_timeout, 1);
    in->min_rate_percent = setting(in, "INPUT.STREAM.MIN-RATE", 10, 0);
    in->min_rate_window = setting(in, "INPUT.STREAM.MIN-RATE-WINDOW", 20000, 1);
    in->reconnect_tries = setting(in, "NETWORK.HTTP.RECONNECT-TRIES", 5, 0);
    in->reconnect_delay = setting(in, "NETWORK.HTTP.RECONNECT-DELAY", 1000, 0);
    in->reconnect_max_delay = setting(in, "NETWORK.HTTP.RECONNECT-MAX-DELAY", 10000, 0);
    /* This keeps try_delay's cap from cutting the first delay short. */
    if (in->reconnect_max_delay < in->reconnect_delay)
        in->reconnect_max_delay = in->reconnect_delay;
}

static int network_create(void **instance, const char *name, sv_module_entry *entry, sv_decoder *decoder)
{
    if (!instance || !name || !name[0]) {
        if (decoder && decoder->debug)
            decoder->debug(decoder->engine, entry ? entry->id : 1, 0, "internal error",
                           "null params or null/empty output name");
        return SV_ERR_INVALID_PARAMETERS;
    }
    /* calloc leaves every counter, flag and pointer zero, so the ring code starts from an empty,
       unopened state. */
    net_input *in = calloc(1, sizeof *in);
    if (!in)
        return SV_ERR_OUT_OF_MEMORY;
    in->entry = entry;
    in->decoder = decoder;
    /* -1 marks "no socket", the value connect_name tests before installing a receive function. */
    in->fd = in->control_fd = -1;
    /* Settings come first because net_ring_alloc sizes the ring from buffer_size and max_packet. */
    read_stream_settings(in);
    in->name = strdup(name);
    if (!in->name || net_ring_alloc(in) < 0) {
        free(in->name);
        free(in);
        return SV_ERR_OUT_OF_MEMORY;
    }
    *instance = in;
    return 0;
}

static int network_close(void *instance)
{
    net_input *in = instance;
    if (!in)
        return SV_ERR_INTERNAL;
    sv_net_close(&in->fd);
    sv_net_close(&in->control_fd);
    /* The ring, URL and name survive a close; with open cleared, net_read returns SV_ERR_INTERNAL
       until the next open. */
    in->open = 0;
    in->recv = NULL;
    return 0;
}

static int network_destroy(void *instance)
{
    net_input *in = instance;
    if (!in)
        return SV_ERR_INTERNAL;
    network_close(in);
    sv_url_free(&in->url);
    free(in->ring);
    free(in->name);
    free(in);
    return 0;
}

static int socket_recv(void *ctx, void *buffer, int size, int timeout_ms)
{
    /* ctx points at in->fd itself, so after a reconnect replaces the socket the same ctx reads
       from the new one. */
    return sv_net_recv(*(int *)ctx, buffer, size, timeout_ms);
}

/* A datagram socket has no end: an empty datagram is no data, not a closed peer. */
static int datagram_recv(void *ctx, void *buffer, int size, int timeout_ms)
{
    int r = sv_net_recv(*(int *)ctx, buffer, size, timeout_ms);
    return r == SV_ERR_SOCKET_CLOSED ? SV_ERR_TIMEOUT : r;
}

static int connect_scheme(net_input *in)
{
    /* HTTP and ICY install their own receive path (possibly through the chunk decoder);
       connect_name installs socket_recv or datagram_recv only for the other schemes. */
    switch (in->url.scheme) {
    case SV_URL_HTTP: return net_http_open(in, 0);
    case SV_URL_ICY: return net_http_open(in, 1);
    case SV_URL_FTP: return net_ftp_open(in);
    case SV_URL_UDP: {
        int r = sv_net_bind_udp(in->url.port, &in->fd);
        if (r < 0)
            net_debug(in, 0, "connection failed", sv_error_text(r));
        /* The flag is set even when binding failed; the next connect_name clears it. */
        in->datagram = 1;
        return r;
    }
    case SV_URL_TCP: {
        net_debug_host(in, "connecting", in->url.host, in->url.port);
        int r = sv_net_connect(in->url.host, in->url.port, TCP_CONNECT_TIMEOUT, &in->fd);
        /* After connecting, a TCP stream sends CR LF before anything is received; the same
           time-out bounds the connect and the send. */
        if (r == 0)
            r = sv_net_send_all(in->fd, "\r\n", 2, TCP_CONNECT_TIMEOUT);
        if (r < 0) {
            net_debug(in, 0, "connection failed", sv_error_text(r));
            return r;
        }
        net_debug_host(in, "connected", in->url.host, in->url.port);
        return 0;
    }
    default: return SV_ERR_UNSUPPORTED_URL_SCHEME;
    }
}

/* Connects to the input's name: 0 once the stream's first byte can be received. */
static int connect_name(net_input *in)
{
    /* Everything from a previous connection is cleared first, because net_reconnect calls this on
       an input that has already streamed. */
    sv_net_close(&in->fd);
    sv_net_close(&in->control_fd);
    in->recv = NULL;
    sv_url_free(&in->url);
    in->content_length = 0;
    in->metaint = 0;
    in->chunked = 0;
    in->datagram = 0;
    net_progress(in, NET_PROGRESS_CONNECTING, 0, "connecting");
    int r = sv_url_parse(in->name, &in->url);
    if (r == 0)
        r = connect_scheme(in);
    if (r < 0) {
        sv_net_close(&in->fd);
        sv_net_close(&in->control_fd);
        in->recv = NULL;
        /* A failed connect is still reported as CONNECTED, with the error as its value. */
        net_progress(in, NET_PROGRESS_CONNECTED, r, "connected");
        return r;
    }
    if (in->fd >= 0 && in->url.scheme != SV_URL_HTTP && in->url.scheme != SV_URL_ICY) {
        in->recv = in->datagram ? datagram_recv : socket_recv;
        in->recv_ctx = &in->fd;
    }
    /* Reset after the scheme has connected, so icy_left starts from the metaint the reply gave and
       the stall clock counts from the new connection. */
    net_ring_reset(in);
    net_progress(in, NET_PROGRESS_CONNECTED, 0, "connected");
    return 0;
}

static int network_open(void *instance)
{
    net_input *in = instance;
    if (!in)
        return SV_ERR_INTERNAL;
    /* Reopening rereads the settings, reallocates the ring to their sizes and forgets earlier
       reconnect tries. open is set only once connect_name succeeds. */
    network_close(in);
    read_stream_settings(in);
    in->tries = 0;
    in->next_try_ms = 0;
    if (net_ring_alloc(in) < 0)
        return SV_ERR_OUT_OF_MEMORY;
    int r = connect_name(in);
    if (r < 0)
        return r;
    in->open = 1;
    /* Both buffer reports start from empty. */
    net_progress(in, NET_PROGRESS_FILL, 0, NULL);
    net_progress(in, NET_PROGRESS_REFILL, 0, NULL);
    return 0;
}

int net_reconnect(net_input *in)
{
    /* net_ring_reset inside connect_name cleared underflow and threshold, so the lines after it
       must come after this call to make the reader wait again. */
    int r = connect_name(in);
    if (r < 0)
        return r;
    /* The bytes still in the ring belonged to the old connection; the reader waits for
     * the high mark again, and the codec starts over at the next frame. */
    in->underflow = 1;
    in->threshold = in->high_mark;
    if (in->decoder && in->decoder->stream)
        in->decoder->stream->discontinuity = 1;
    return 0;
}

static int network_read(void *instance, void *buffer, int size)
{
    return net_read(instance, buffer, size);
}

static int network_seek(void *instance, int64_t offset)
{
    (void)instance;
    (void)offset;
    /* Seeking is never possible, and the capabilities below report nothing. */
    return SV_ERR_NO_SLOT;
}

static int network_capabilities(void *instance)
{
    (void)instance;
    return 0;
}

static int64_t network_size(void *instance)
{
    const net_input *in = instance;
    /* content_length is 0 for a live or unsized stream and for a missing instance alike. */
    return in ? in->content_length : 0;
}

static const sv_input_module network_input_descriptor = {
    .version = SV_MODULE_INTERFACE_VERSION,
    .probe = network_probe,
    .info = network_info,
    .create = network_create,
    .destroy = network_destroy,
    .open = network_open,
    .close = network_close,
    .read = network_read,
    .seek = network_seek,
    .get_capabilities = network_capabilities,
    .get_size = network_size,
};

int sv_network_input_register(void *descriptor)
{
    if (!descriptor)
        return SV_ERR_INVALID_PARAMETERS;
    /* The caller's descriptor must have room for a whole sv_input_module; its fields are copied
       over it. */
    memcpy(descriptor, &network_input_descriptor, sizeof network_input_descriptor);
    return 0;
}

/* The built-in entry names this module's descriptor and registration function. */
const sv_builtin_module sv_network_input_module = {
    .kind = SV_KIND_INPUT,
    .name = "Network Streaming Module",
    .description = "Version 1.4",
    .descriptor = &network_input_descriptor,
    .entry = sv_network_input_register,
};
