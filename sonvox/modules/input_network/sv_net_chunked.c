/*
 * The chunked transfer coding of an HTTP body, undone between the socket and the ring.
 * HTTP/1.1 servers and proxies send it (some even to an HTTP/1.0 request): the body
 * comes as chunks, each a line with its size in hexadecimal (and optional
 * ";name=value" extensions, which are ignored), the bytes and CR LF; a chunk of size 0,
 * optional trailer lines and an empty line end the body. Only the chunks' bytes reach
 * the ring, so ICY metadata inside a chunked body is taken out there as in any other.
 * Every line is bounded; anything that breaks the framing ends the stream with a text
 * that says what it was.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "sonvox/engine/sv_errors.h"
#include "sonvox/modules/input_network/sv_net_internal.h"

enum {
    CHUNK_SIZE_LINE, /* reading a chunk-size line */
    CHUNK_DATA,      /* `left` bytes of payload follow */
    CHUNK_DATA_CR,   /* the CR LF after a chunk's bytes */
    CHUNK_DATA_LF,
    CHUNK_TRAILER, /* trailer lines after the last chunk, up to an empty one */
    CHUNK_DONE,
    CHUNK_FAILED
};

/* Larger sizes are not a chunk but a broken or hostile server (1 TiB). */
#define CHUNK_SIZE_MAX ((int64_t)1 << 40)

void net_chunked_start(net_input *in)
{
    net_chunked *c = &in->chunk;
    c->raw_recv = in->recv;
    c->raw_ctx = in->recv_ctx;
    c->state = CHUNK_SIZE_LINE;
    c->left = 0;
    c->line_len = 0;
    c->raw_at = c->raw_end = 0;
    c->error[0] = '\0';
    in->recv = net_chunked_recv;
    in->recv_ctx = in;
    in->chunked = 1;
}

__attribute__((format(printf, 2, 3))) static void fail(net_chunked *c, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(c->error, sizeof c->error, format, args);
    va_end(args);
    c->state = CHUNK_FAILED;
}

static int hex_value(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

/* A complete chunk-size line: the size, then only blanks or extensions after ';'. */
static void size_line(net_chunked *c)
{
    c->line[c->line_len] = '\0';
    const char *p = c->line;
    int64_t size = 0;
    int digits = 0;
    for (; hex_value(*p) >= 0; p++, digits++) {
        size = size * 16 + hex_value(*p);
        if (size > CHUNK_SIZE_MAX) {
            fail(c, "chunk size too large: \"%.60s\"", c->line);
            return;
        }
    }
    while (*p == ' ' || *p == '\t')
        p++;
    if (digits == 0 || (*p != '\0' && *p != ';')) {
        fail(c, "chunk size is not a hexadecimal number: \"%.60s\"", c->line);
        return;
    }
    c->line_len = 0;
    c->left = size;
    c->state = size > 0 ? CHUNK_DATA : CHUNK_TRAILER;
}

/* One byte of the framing (everything but the chunks' bytes). */
static void framing_byte(net_chunked *c, unsigned char b)
{
    switch (c->state) {
    case CHUNK_SIZE_LINE:
    case CHUNK_TRAILER:
        if (b == '\n') {
            if (c->state == CHUNK_SIZE_LINE)
                size_line(c);
            else if (c->line_len == 0)
                c->state = CHUNK_DONE;
            else
                c->line_len = 0; /* a trailer field; not used */
        } else if (b != '\r') {
            if (c->line_len >= NET_CHUNK_LINE_MAX - 1) {
                fail(c, "%s longer than %d bytes", c->state == CHUNK_SIZE_LINE ? "chunk-size line" : "trailer line",
                     NET_CHUNK_LINE_MAX);
                return;
            }
            c->line[c->line_len++] = (char)b;
        }
        break;
    case CHUNK_DATA_CR:
    case CHUNK_DATA_LF:
        /* A bare LF after the bytes is taken as the line end too. */
        if (b == '\r' && c->state == CHUNK_DATA_CR)
            c->state = CHUNK_DATA_LF;
        else if (b == '\n')
            c->state = CHUNK_SIZE_LINE;
        else
            fail(c, "a chunk's bytes are not followed by CR LF");
        break;
    default: break;
    }
}

int net_chunked_recv(void *ctx, void *buffer, int size, int timeout_ms)
{
    net_input *in = ctx;
    net_chunked *c = &in->chunk;
    unsigned char *out = buffer;
    int produced = 0;
    for (;;) {
        if (c->state == CHUNK_FAILED)
            return produced > 0 ? produced : SV_ERR_INVALID_HTTP_REPLY;
        if (c->state == CHUNK_DONE)
            return produced > 0 ? produced : SV_ERR_END_OF_STREAM;
        if (produced == size)
            return produced;
        if (c->raw_at == c->raw_end) {
            /* After the first receive, only what has already come in is taken: the
             * framing alone may have come, or fewer bytes than asked for. */
            int r = c->raw_recv(c->raw_ctx, c->raw, (int)sizeof c->raw, timeout_ms);
            if (r <= 0)
                return produced > 0 ? produced : r == 0 ? SV_ERR_TIMEOUT : r;
            c->raw_at = 0;
            c->raw_end = r;
            timeout_ms = 0;
        }
        if (c->state == CHUNK_DATA) {
            int64_t n = c->raw_end - c->raw_at;
            if (n > c->left)
                n = c->left;
            if (n > size - produced)
                n = size - produced;
            memcpy(out + produced, c->raw + c->raw_at, (size_t)n);
            c->raw_at += (int)n;
            produced += (int)n;
            c->left -= n;
            if (c->left == 0)
                c->state = CHUNK_DATA_CR;
            continue;
        }
        framing_byte(c, c->raw[c->raw_at++]);
    }
}
