/*
 * The jitter buffer of the network input: a ring of BUFFER-SIZE bytes with MAX-PACKET-SIZE
 * spare bytes behind it, so that a receive near the ring's end can land in one piece;
 * the part that spills into the spare area is copied to the ring's start. Reads wait
 * (with -104) after an underflow until HIGH-MARK bytes are buffered, and receive
 * opportunistically every MAX-ACCU bytes or below FORCE-FILL-ZONE, so that a playing
 * stream costs few socket calls. ICY metadata blocks are taken out as the audio bytes
 * are copied out of the ring, so a title changes when the audio that follows it plays.
 *
 * How a stream ends is decided here: at its Content-Length or last chunk it ends as it
 * should; a connection that closes before those, any close of a live stream (no length),
 * a stream silent for STALL-TIMEOUT or one slower than MIN-RATE percent of its bit rate
 * while the reader waits (over MIN-RATE-WINDOW) ends with an error that says which. The
 * bytes buffered before are played first. A live HTTP or ICY stream is then connected
 * again, up to RECONNECT-TRIES times, each try reported; the reader waits meanwhile.
 */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sonvox/engine/sv_errors.h"
#include "sonvox/modules/input_network/sv_net_internal.h"
#include "sonvox/modules/input_network/sv_net_socket.h"

/* The bit rate assumed for the rate check while the codec has not yet told one. */
#define ASSUMED_KBPS 32

int net_ring_alloc(net_input *in)
{
    free(in->ring);
    in->ring = malloc((size_t)in->buffer_size + (size_t)in->max_packet);
    net_ring_reset(in);
    return in->ring ? 0 : SV_ERR_OUT_OF_MEMORY;
}

void net_ring_reset(net_input *in)
{
    in->rpos = in->wpos = in->count = 0;
    in->underflow = in->threshold = in->accu = in->ended = 0;
    in->icy_left = in->metaint;
    in->last_data_ms = sv_net_now_ms();
    in->received = 0;
    memset(in->wait_ms, 0, sizeof in->wait_ms);
    memset(in->wait_bytes, 0, sizeof in->wait_bytes);
    in->last_wait_ms = 0;
    in->wait_slot = 0;
    in->end_error = in->end_reported = 0;
    in->end_text[0] = in->end_detail[0] = '\0';
}

void net_end(net_input *in, int error, const char *text, const char *detail)
{
    if (in->ended)
        return;
    in->ended = 1;
    in->end_error = error;
    snprintf(in->end_text, sizeof in->end_text, "%s", text ? text : "");
    snprintf(in->end_detail, sizeof in->end_detail, "%s", detail ? detail : "");
    if (error)
        net_debug(in, 0, "connection failed", in->end_text);
    sv_net_close(&in->fd);
    net_progress(in, NET_PROGRESS_END, 0, "reached end of stream");
}

/* The connection gave `n` (no bytes): whether that is the stream's proper end. */
static void connection_ended(net_input *in, int n)
{
    char text[160];
    if (n == SV_ERR_END_OF_STREAM) {
        net_end(in, 0, NULL, NULL); /* the last chunk */
    } else if (n == SV_ERR_INVALID_HTTP_REPLY && in->chunked) {
        net_end(in, n, "malformed chunked body", in->chunk.error);
    } else if (n != SV_ERR_SOCKET_CLOSED) {
        net_end(in, n, "the connection failed", sv_error_text(n));
    } else if (in->content_length > 0) {
        snprintf(text, sizeof text, "the connection closed after %lld of %lld bytes", (long long)in->received,
                 (long long)in->content_length);
        net_end(in, SV_ERR_SOCKET_CLOSED, text, NULL);
    } else if (in->chunked) {
        net_end(in, SV_ERR_SOCKET_CLOSED, "the connection closed inside the chunked body", NULL);
    } else if (in->url.scheme == SV_URL_HTTP || in->url.scheme == SV_URL_ICY) {
        net_end(in, SV_ERR_SOCKET_CLOSED, "the server closed the live stream", NULL);
    } else {
        net_end(in, 0, NULL, NULL); /* FTP and TCP end where the data connection closes */
    }
}

void net_receive(net_input *in, int timeout_ms)
{
    if (in->ended || !in->recv || !in->ring)
        return;
    const int size = in->buffer_size, free_bytes = size - in->count;
    if (free_bytes < in->max_packet)
        return;
    if (in->count == 0)
        in->rpos = in->wpos = 0; /* nothing to keep: start again at the front */
    int want = in->wpos >= in->rpos ? size - in->wpos : in->rpos - in->wpos;
    if (want < in->max_packet)
        want = in->max_packet; /* the rest lands in the spare area */
    if (want > free_bytes)
        want = free_bytes;
    if (in->content_length > 0 && want > in->content_length - in->received)
        want = (int)(in->content_length - in->received); /* nothing past the body */
    int n = in->recv(in->recv_ctx, in->ring + in->wpos, want, timeout_ms);
    if (n > 0) {
        if (n > want)
            n = want;
        int end = in->wpos + n;
        if (end >= size) {
            memcpy(in->ring, in->ring + size, (size_t)(end - size));
            end -= size;
        }
        in->wpos = end;
        in->count += n;
        in->received += n;
        if (in->underflow)
            in->wait_bytes[in->wait_slot] += n;
        in->last_data_ms = sv_net_now_ms();
        net_progress(in, NET_PROGRESS_FILL, (int)((int64_t)in->count * 100 / size + 1), NULL);
        if (in->content_length > 0 && in->received >= in->content_length)
            net_end(in, 0, NULL, NULL);
    } else if (n != SV_ERR_TIMEOUT) {
        connection_ended(in, n);
    }
}

/* While the reader waits: a stream silent for STALL-TIMEOUT, or one that brought less
 * than MIN-RATE percent of its bit rate over the last MIN-RATE-WINDOW of waiting, has
 * failed. Only waiting time counts (a full ring or a paused player asks for nothing), and
 * each wait counts for at most a little more than one read time-out. */
static void check_deadlines(net_input *in)
{
    if (in->ended)
        return;
    char text[160], limit[32];
    const int64_t now = sv_net_now_ms();
    if (now - in->last_data_ms >= in->stall_timeout) {
        snprintf(text, sizeof text, "no data for %s", net_duration_text(in->stall_timeout, limit, sizeof limit));
        net_end(in, SV_ERR_SOCKET_CLOSED, text, "INPUT.STREAM.STALL-TIMEOUT");
        return;
    }
    if (in->min_rate_percent <= 0 || in->min_rate_window <= 0)
        return;
    int64_t step = in->last_wait_ms > 0 ? now - in->last_wait_ms : 0;
    const int64_t most = 2 * (int64_t)in->read_timeout + 100;
    in->last_wait_ms = now;
    in->wait_ms[in->wait_slot] += step < most ? step : most;
    int64_t waited = 0, bytes = 0;
    for (int i = 0; i < NET_RATE_SLOTS; i++) {
        waited += in->wait_ms[i];
        bytes += in->wait_bytes[i];
    }
    if (waited >= in->min_rate_window) {
        const sv_stream_info *stream = in->decoder ? in->decoder->stream : NULL;
        const int kbps = stream && stream->bitrate > 0 ? stream->bitrate : ASSUMED_KBPS;
        const int64_t least = (int64_t)kbps * 125 * in->min_rate_percent / 100 * waited / 1000;
        if (bytes < least) {
            snprintf(text, sizeof text, "%lld bytes in %s, less than %d%% of %s%d kbit/s", (long long)bytes,
                     net_duration_text(in->min_rate_window, limit, sizeof limit), in->min_rate_percent,
                     stream && stream->bitrate > 0 ? "the stream's " : "", kbps);
            net_end(in, SV_ERR_SOCKET_CLOSED, text, "INPUT.STREAM.MIN-RATE, INPUT.STREAM.MIN-RATE-WINDOW");
            return;
        }
    }
    if (in->wait_ms[in->wait_slot] * NET_RATE_SLOTS >= in->min_rate_window) {
        in->wait_slot = (in->wait_slot + 1) % NET_RATE_SLOTS;
        in->wait_ms[in->wait_slot] = in->wait_bytes[in->wait_slot] = 0;
    }
}

static void wait_ms(int ms)
{
    if (ms > 0)
        poll(NULL, 0, ms);
}

/* The delay before try k (1, 2, ...): the first delay, doubled for each try after it,
 * at most the longest. */
static int try_delay(const net_input *in, int k)
{
    int64_t d = in->reconnect_delay > 0 ? in->reconnect_delay : 0;
    for (int i = 1; i < k && d < in->reconnect_max_delay; i++)
        d *= 2;
    return (int)(d < in->reconnect_max_delay ? d : in->reconnect_max_delay);
}

static void plan_try(net_input *in, const char *why)
{
    char text[320], limit[32];
    const int k = in->tries + 1, delay = try_delay(in, k);
    in->next_try_ms = sv_net_now_ms() + delay;
    snprintf(text, sizeof text, "reconnecting, try %d of %d in %s (%.200s)", k, in->reconnect_tries,
             net_duration_text(delay, limit, sizeof limit), why);
    net_debug(in, 0, "reconnecting", text);
    net_progress(in, NET_PROGRESS_RECONNECTING, k, text);
}

/* A failed live stream: plans, waits for and makes the reconnect tries. 0 while they go
 * on (the reader waits) or once one has connected; an error when none is left. */
static int reconnect(net_input *in)
{
    const int live = (in->url.scheme == SV_URL_HTTP || in->url.scheme == SV_URL_ICY) && in->content_length == 0;
    if (!live || in->reconnect_tries <= 0)
        return in->end_error;
    if (in->next_try_ms == 0) {
        if (in->tries >= in->reconnect_tries)
            return in->end_error;
        plan_try(in, in->end_text);
    }
    const int64_t left = in->next_try_ms - sv_net_now_ms();
    if (left > 0) {
        wait_ms((int)(left < in->read_timeout ? left : in->read_timeout));
        return 0;
    }
    in->tries++;
    in->next_try_ms = 0;
    const int r = net_reconnect(in);
    if (r == 0) {
        char text[64];
        snprintf(text, sizeof text, "reconnected at try %d", in->tries);
        net_progress(in, NET_PROGRESS_RECONNECTED, in->tries, text);
        return 0;
    }
    in->last_try_error = r;
    if (in->tries >= in->reconnect_tries)
        return in->end_error;
    plan_try(in, sv_error_text(r));
    return 0;
}

/* The reader has taken every byte of an ended stream: the proper end, a reconnect, or
 * the error that ended it, reported once. */
static int stream_end(net_input *in)
{
    if (!in->end_error)
        return SV_ERR_END_OF_STREAM;
    if (reconnect(in) == 0)
        return SV_ERR_TIMEOUT;
    if (!in->end_reported) {
        in->end_reported = 1;
        char detail[400];
        snprintf(detail, sizeof detail, "%s", in->end_detail);
        if (in->tries > 0 && in->last_try_error < 0)
            snprintf(detail, sizeof detail, "%s%s%d reconnect tries failed, the last with \"%s\", "
                     "NETWORK.HTTP.RECONNECT-TRIES", in->end_detail, in->end_detail[0] ? "; " : "", in->tries,
                     sv_error_text(in->last_try_error));
        if (in->decoder && in->decoder->error)
            in->decoder->error(in->decoder->engine, in->entry ? in->entry->id : 1, in->end_error, in->end_text,
                               detail[0] ? detail : NULL);
    }
    return in->end_error;
}

static int ring_byte(const net_input *in, int offset)
{
    return in->ring[(in->rpos + offset) % in->buffer_size];
}

/* Moves n bytes from the ring's read position to dst (NULL: drops them). */
static void ring_take(net_input *in, unsigned char *dst, int n)
{
    while (n > 0) {
        int piece = in->buffer_size - in->rpos;
        if (piece > n)
            piece = n;
        if (dst) {
            memcpy(dst, in->ring + in->rpos, (size_t)piece);
            dst += piece;
        }
        in->rpos = (in->rpos + piece) % in->buffer_size;
        in->count -= piece;
        n -= piece;
    }
}

/* Audio bytes that can be copied out now: all buffered bytes, less the ICY metadata
 * blocks among them; a block that has not fully arrived ends the count before it.
 * Counting stops once `want` is reached. */
static int audio_available(const net_input *in, int want)
{
    if (in->metaint <= 0)
        return in->count;
    int avail = 0, offset = 0, left = in->icy_left;
    for (;;) {
        int take = in->count - offset;
        if (take > left)
            take = left;
        avail += take;
        offset += take;
        if (avail >= want || offset >= in->count)
            return avail;
        int block = 1 + 16 * ring_byte(in, offset);
        if (offset + block > in->count)
            return avail;
        offset += block;
        left = in->metaint;
    }
}

/* ICY metadata: "key='value';key='value';...", padded with zeros. A quoted value runs to
 * the quote that is followed by ';' or the end of the text, so a title may hold ';' and
 * apostrophes ("StreamTitle='Rock; Roll - Don't Stop';"); the quotes stay in the value. */
void net_icy_metadata(const net_input *in, const char *text, int size)
{
    char name[NET_ICY_META_MAX + 8], value[NET_ICY_META_MAX + 1];
    int end = 0;
    while (end < size && text[end] != '\0')
        end++;
    for (int i = 0; i < end;) {
        int eq = i;
        while (eq < end && text[eq] != '=' && text[eq] != ';')
            eq++;
        if (eq >= end || text[eq] == ';' || eq == i) {
            i = eq + 1; /* no key, or no value: skipped */
            continue;
        }
        int from = eq + 1, to = from;
        const char quote = from < end ? text[from] : '\0';
        if (quote == '\'' || quote == '"') {
            to = end; /* no closing quote: the rest of the text */
            for (int j = from + 1; j < end; j++)
                if (text[j] == quote && (j + 1 == end || text[j + 1] == ';')) {
                    to = j + 1;
                    break;
                }
        } else {
            while (to < end && text[to] != ';')
                to++;
        }
        snprintf(name, sizeof name, "icy/%.*s", eq - i, text + i);
        snprintf(value, sizeof value, "%.*s", to - from, text + from);
        net_set_property(in, name, value);
        i = to + 1;
    }
}

/* Copies size audio bytes (audio_available() said they are there), taking out each
 * metadata block met on the way. */
static void copy_out(net_input *in, unsigned char *dst, int size)
{
    while (size > 0) {
        if (in->metaint > 0 && in->icy_left == 0) {
            unsigned char length = 0;
            ring_take(in, &length, 1);
            if (length > 0) {
                char text[NET_ICY_META_MAX];
                ring_take(in, (unsigned char *)text, 16 * length);
                net_icy_metadata(in, text, 16 * length);
            }
            in->icy_left = in->metaint;
            continue;
        }
        int n = size;
        if (in->metaint > 0 && n > in->icy_left)
            n = in->icy_left;
        ring_take(in, dst, n);
        dst += n;
        size -= n;
        if (in->metaint > 0)
            in->icy_left -= n;
    }
}

static int refill_percent(const net_input *in)
{
    return (int)((int64_t)in->count * 100 / (in->high_mark > 0 ? in->high_mark : 1) + 1);
}

int net_read(net_input *in, void *buffer, int size)
{
    if (!in || !in->open || !in->ring || size < 0 || (!buffer && size > 0))
        return SV_ERR_INTERNAL;
    if (size == 0)
        return 0;
    if (size > in->buffer_size - in->max_packet)
        return SV_ERR_INVALID_PARAMETERS; /* could never be buffered at once */
    int refilling = 0;
    int avail = audio_available(in, size);
    if (in->count < in->threshold || avail < size) {
        refilling = 1;
        if (!in->underflow) {
            in->underflow = 1;
            in->threshold = in->high_mark;
            net_progress(in, NET_PROGRESS_UNDERFLOW, 0, "buffer underflow");
        }
        if (!in->ended) {
            net_receive(in, in->read_timeout);
            check_deadlines(in);
            avail = audio_available(in, size);
            if ((in->count < in->threshold || avail < size) && !in->ended) {
                net_progress(in, NET_PROGRESS_REFILL, refill_percent(in), NULL);
                return SV_ERR_TIMEOUT;
            }
        }
        if (in->ended && avail < size)
            return stream_end(in);
    }
    if (in->underflow) {
        in->underflow = 0;
        in->threshold = 0;
        in->tries = 0; /* a reconnected stream plays again */
        net_progress(in, NET_PROGRESS_REFILL, 100, NULL);
        net_progress(in, NET_PROGRESS_REFILLED, 0, "buffer refilled");
    }
    copy_out(in, buffer, size);
    if (!refilling) {
        if (in->accu > in->max_accu || in->count < in->force_fill) {
            net_receive(in, 0);
            in->accu = 0;
        } else {
            in->accu += size;
        }
    }
    return size;
}
