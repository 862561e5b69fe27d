/*
 * What the parts of the network input share: the instance, its reports, and the
 * connection steps of each scheme. Everything runs on the player thread; there is no
 * receiving thread, so bytes are received only inside open and read.
 */
#ifndef SONVOX_MODULES_INPUT_NETWORK_SV_NET_INTERNAL_H
#define SONVOX_MODULES_INPUT_NETWORK_SV_NET_INTERNAL_H

#include <stdint.h>

#include "sonvox/engine/sv_module.h"
#include "sonvox/modules/input_network/sv_net_url.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Progress report codes (notification 121). */
#define NET_PROGRESS_CONNECTING 16
#define NET_PROGRESS_CONNECTED 17
#define NET_PROGRESS_UNDERFLOW 19
#define NET_PROGRESS_REFILLED 20
#define NET_PROGRESS_REFILL 21
#define NET_PROGRESS_FILL 22
#define NET_PROGRESS_END 23
/* A live stream failed and is connected again: value = the try (1, 2, ...), the text
 * says which try of how many, when, and why. */
#define NET_PROGRESS_RECONNECTING 24
/* The try of that number connected; the stream goes on. */
#define NET_PROGRESS_RECONNECTED 25

/* HTTP redirects followed before the request fails as a loop. */
#define NET_MAX_REDIRECTS 10
/* Longest ICY metadata block: a length byte of 255, times 16. */
#define NET_ICY_META_MAX (255 * 16)
/* The rate window's slots (see net_input.wait_ms). */
#define NET_RATE_SLOTS 20
/* Longest chunk-size line (size and extensions) and trailer line of a chunked body. */
#define NET_CHUNK_LINE_MAX 1024

/* Where received bytes come from: the stream socket, the chunked-body decoder over it,
 * or a test's fake. Same results as sv_net_recv, and SV_ERR_END_OF_STREAM when the
 * body has ended as its framing says (the last chunk). */
typedef int (*net_recv_fn)(void *ctx, void *buffer, int size, int timeout_ms);

/* The chunked transfer coding, undone between the socket and the ring: the body is a
 * series of chunks, each a hexadecimal size line (with optional ";extensions"), that
 * many bytes and CR LF; a chunk of size 0 and the trailer lines up to an empty line end
 * it. */
typedef struct net_chunked
{
    net_recv_fn raw_recv; /* the socket under the coding */
    void *raw_ctx;
    int state;            /* where in the framing the next byte falls (sv_net_chunked.c) */
    int64_t left;         /* payload bytes left in the current chunk */
    char line[NET_CHUNK_LINE_MAX];
    int line_len;
    unsigned char raw[4096]; /* received bytes not yet taken apart */
    int raw_at, raw_end;
    char error[160]; /* what was wrong with a malformed body */
} net_chunked;

typedef struct net_input
{
    sv_module_entry *entry; /* report source; may be NULL */
    sv_decoder *decoder;    /* may be NULL (no reports, no properties) */
    char *name;
    sv_url url;

    /* Connection. fd is what the stream is received from (the FTP data socket for ftp). */
    int fd, control_fd, datagram;
    net_recv_fn recv;
    void *recv_ctx;
    int64_t content_length; /* 0 = unknown */
    int open;
    int chunked; /* the body has the chunked transfer coding; `chunk` undoes it */
    net_chunked chunk;

    /* Settings (INPUT.STREAM.*), read at new and open. */
    int buffer_size, max_packet, high_mark, read_timeout, max_accu, force_fill;
    int stall_timeout;                     /* ms without a byte that end a stream */
    int min_rate_percent, min_rate_window; /* the slowest stream kept: % of its bit rate over ms */
    /* NETWORK.HTTP.RECONNECT-*: tries after a live stream fails, the first delay and the
     * longest (each try waits twice as long as the one before). */
    int reconnect_tries, reconnect_delay, reconnect_max_delay;

    /* The ring: buffer_size bytes and max_packet spare bytes behind them. */
    unsigned char *ring;
    int rpos, wpos, count;
    int underflow, threshold, accu, ended;
    int64_t last_data_ms; /* when bytes last came in */
    int64_t received;     /* body bytes received since the connection was made */

    /* The data rate while the reader waits, over the last MIN-RATE-WINDOW of waiting: ms
     * spent waiting and bytes that came in meanwhile, in NET_RATE_SLOTS slots of a
     * twentieth of the window each (the oldest dropped as a new one starts); and when the
     * reader last waited. */
    int64_t wait_ms[NET_RATE_SLOTS], wait_bytes[NET_RATE_SLOTS], last_wait_ms;
    int wait_slot;

    /* Why the stream ended: 0 when it ended as it should (its length or last chunk
     * reached, or a scheme whose close is its end); else the error, its text and the
     * setting that decided it, reported once when the reader reaches the end. */
    int end_error, end_reported;
    char end_text[192], end_detail[192];

    /* Reconnecting a failed live stream: tries made in this outage, when the next is
     * due (0 = none planned). Cleared once the stream has refilled. */
    int tries, last_try_error;
    int64_t next_try_ms;

    /* ICY: audio bytes between metadata blocks (0 = none) and those left until the next. */
    int metaint, icy_left;
} net_input;

void net_progress(const net_input *in, int code, int value, const char *text);
void net_debug(const net_input *in, int level, const char *text, const char *detail);
/* Debug "connecting"/"connected" with "host %s, port %d". */
void net_debug_host(const net_input *in, const char *text, const char *host, int port);
/* A duration for a message: "20 s", or "250 ms" when it is not whole seconds. */
const char *net_duration_text(int ms, char *buffer, int size);
/* Sets a string stream property and marks the stream information changed. */
void net_set_property(const net_input *in, const char *name, const char *value);

/* Ring (sv_net_ring.c). */
int net_ring_alloc(net_input *in);
void net_ring_reset(net_input *in);
/* One receive into the ring, waiting up to timeout_ms. */
void net_receive(net_input *in, int timeout_ms);
/* The buffered read: size bytes, -104 while refilling (or waiting to reconnect),
 * -514 at a proper end, or the error that ended the stream (reported once). */
int net_read(net_input *in, void *buffer, int size);
/* Ends the stream: error 0 for a proper end, else the error with its text and the
 * setting or circumstance behind it (detail may be NULL). The connection is closed. */
void net_end(net_input *in, int error, const char *text, const char *detail);
/* Splits ICY metadata text ("key='value';...") into "icy/key" properties. */
void net_icy_metadata(const net_input *in, const char *text, int size);

/* Scheme clients: 0 once the stream's first byte can be received, or an error. */
int net_http_open(net_input *in, int icy);
int net_ftp_open(net_input *in);

/* The HTTP reply (status line and headers) read through in->recv; for a redirect the
 * new location is copied to location (else it is left empty). A chunked body gets the
 * chunk decoder put between in->recv and the ring. */
int net_http_reply(net_input *in, int icy, char *location, int location_size);

/* Puts the chunk decoder over in->recv. */
void net_chunked_start(net_input *in);
/* The chunk decoder as a net_recv_fn (ctx is the net_input): payload bytes, -104 when
 * none came in time, SV_ERR_END_OF_STREAM after the last chunk and its trailer,
 * SV_ERR_SOCKET_CLOSED when the connection closed inside the body, and
 * SV_ERR_INVALID_HTTP_REPLY for a malformed body (in->chunk.error says how). */
int net_chunked_recv(void *ctx, void *buffer, int size, int timeout_ms);

/* Connects a failed live stream again (HTTP and ICY): a fresh request on the input's
 * name, the ring emptied. 0 or the error of the try. */
int net_reconnect(net_input *in);

#ifdef __cplusplus
}
#endif

#endif
