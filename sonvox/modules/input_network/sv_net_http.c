/*
 * The HTTP and ICY client of the network input: the request, the reply line and the
 * headers (published as "http/" properties), redirects, the ICY metadata interval and
 * the chunked transfer coding. Reply lines are read one byte at a time, so that no byte
 * of the stream behind the headers is taken from the socket before the ring receives
 * it. Each reply line must come within NETWORK.HTTP.READ-TIMEOUT, the whole reply header
 * within NETWORK.HTTP.HEADER-TIMEOUT and NETWORK.HTTP.HEADER-MAX bytes, so that a server
 * that trickles its header or sends an endless one is given up at a known time.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "sonvox/engine/sv_errors.h"
#include "sonvox/modules/input_network/sv_net_internal.h"
#include "sonvox/modules/input_network/sv_net_socket.h"

#define REPLY_LINE_MAX 128   /* the status line */
#define HEADER_LINE_MAX 1024 /* a header line; longer ones are cut to this */
#define HEADER_NAME_MAX 512  /* longer header names are not published */
#define HEADER_LINES_MAX 256 /* a reply with more header lines is not HTTP */
#define DEFAULT_CONNECT_TIMEOUT 30000
#define DEFAULT_LINE_TIMEOUT 20000
#define DEFAULT_HEADER_TIMEOUT 10000
#define DEFAULT_HEADER_MAX 65536
#define USER_AGENT "Tovel/1.0"

typedef struct http_settings
{
    char proxy[256];
    int proxy_port;
    char *custom_header; /* owned; NULL when none */
    int connect_timeout;
} http_settings;

static int env_int(const net_input *in, const char *name, int fallback)
{
    int v = fallback;
    if (!in->decoder || !in->decoder->environment || sv_props_get_int(in->decoder->environment, name, &v) != 0)
        return fallback;
    return v;
}

static void read_settings(const net_input *in, http_settings *s)
{
    memset(s, 0, sizeof *s);
    s->proxy_port = env_int(in, "NETWORK.HTTP.PROXY.PORT", 80);
    s->connect_timeout = env_int(in, "NETWORK.HTTP.CONNECT-TIMEOUT", DEFAULT_CONNECT_TIMEOUT);
    if (s->connect_timeout <= 0)
        s->connect_timeout = DEFAULT_CONNECT_TIMEOUT;
    sv_props *env = in->decoder ? in->decoder->environment : NULL;
    if (!env)
        return;
    if (sv_props_get_string(env, "NETWORK.HTTP.PROXY.HOSTNAME", s->proxy, sizeof s->proxy) != 0)
        s->proxy[0] = '\0';
    char probe[8];
    if (sv_props_get_string(env, "NETWORK.HTTP.CUSTOM-HEADER", probe, sizeof probe) == 0) {
        /* The store copies with a cut: find the whole length through the item list. */
        for (int i = 0; i < sv_props_count(env); i++) {
            const char *name = NULL, *text = NULL;
            int type = 0, value = 0;
            if (sv_props_item(env, i, &name, &type, &text, &value) == 0 && type == SV_PROP_STRING && text
                && strcmp(name, "NETWORK.HTTP.CUSTOM-HEADER") == 0) {
                s->custom_header = strdup(text);
                break;
            }
        }
    }
}

/* The bounds of one reply header: when it must be complete, how many more bytes it may
 * have, and how long each line may take. */
typedef struct header_bounds
{
    int64_t deadline;
    int bytes_left;
    int line_timeout, header_timeout, header_max;
} header_bounds;

/* Reads one line (LF ends it, CR is dropped) into line, keeping at most size - 1
 * characters: the rest of a longer line is read and dropped. Returns the length kept,
 * or an error; a peer that closes after a partial line ends the line there. A line or
 * header past its bounds fails with a debug report that names the setting. */
static int read_line(net_input *in, char *line, int size, header_bounds *b)
{
    const int64_t line_deadline = sv_net_now_ms() + b->line_timeout;
    int n = 0, any = 0;
    for (;;) {
        char detail[160];
        const int64_t now = sv_net_now_ms();
        const int64_t until = line_deadline < b->deadline ? line_deadline : b->deadline;
        if (now >= until) {
            char limit[32];
            if (now >= b->deadline)
                snprintf(detail, sizeof detail, "no complete reply header within %s, NETWORK.HTTP.HEADER-TIMEOUT",
                         net_duration_text(b->header_timeout, limit, sizeof limit));
            else
                snprintf(detail, sizeof detail, "no complete reply line within %s, NETWORK.HTTP.READ-TIMEOUT",
                         net_duration_text(b->line_timeout, limit, sizeof limit));
            net_debug(in, 0, "http request failed", detail);
            return SV_ERR_TIMEOUT;
        }
        if (b->bytes_left <= 0) {
            snprintf(detail, sizeof detail, "reply header longer than %d bytes, NETWORK.HTTP.HEADER-MAX", b->header_max);
            net_debug(in, 0, "http request failed", detail);
            return SV_ERR_INVALID_HTTP_REPLY;
        }
        char c;
        int r = in->recv(in->recv_ctx, &c, 1, (int)(until - now));
        if (r == SV_ERR_TIMEOUT)
            continue;
        if (r == SV_ERR_SOCKET_CLOSED && any)
            break;
        if (r < 0)
            return r == SV_ERR_SOCKET_CLOSED ? 0 : r;
        any = 1;
        b->bytes_left--;
        if (c == '\n')
            break;
        if (c != '\r' && n < size - 1)
            line[n++] = c;
    }
    line[n] = '\0';
    return n;
}

/* Transfer-Encoding: the body is played when it has no coding or only the chunked one
 * (last, as it must be); any other coding would reach the codec as noise. */
static int transfer_coding(net_input *in, const char *value)
{
    char codings[256];
    snprintf(codings, sizeof codings, "%s", value);
    int chunked = 0, other = 0;
    for (char *save = NULL, *t = strtok_r(codings, ",", &save); t; t = strtok_r(NULL, ",", &save)) {
        while (*t == ' ' || *t == '\t')
            t++;
        size_t len = strlen(t);
        while (len > 0 && (t[len - 1] == ' ' || t[len - 1] == '\t'))
            t[--len] = '\0';
        if (chunked)
            other = 1; /* a coding after chunked */
        if (strcasecmp(t, "chunked") == 0)
            chunked = 1;
        else if (len > 0 && strcasecmp(t, "identity") != 0)
            other = 1;
    }
    if (other) {
        char detail[300];
        snprintf(detail, sizeof detail, "transfer coding \"%.200s\" is not supported", value);
        net_debug(in, 0, "http request failed", detail);
        return SV_ERR_INVALID_HTTP_REPLY;
    }
    in->chunked = chunked;
    return 0;
}

/* One header line: an "http/" property, and the fields the input uses. Returns 1 when
 * the line is the Location of a redirect, an error for a body that cannot be played. */
static int header_line(net_input *in, int icy, int redirect, const char *line, char *location, int location_size)
{
    const char *colon = strchr(line, ':');
    if (!colon)
        return 0;
    size_t name_len = (size_t)(colon - line);
    const char *value = colon + 1;
    while (*value == ' ')
        value++;
    if (name_len > 0 && name_len <= HEADER_NAME_MAX && *value) {
        char name[HEADER_NAME_MAX + 8];
        snprintf(name, sizeof name, "http/%.*s", (int)name_len, line);
        net_set_property(in, name, value);
    }
    if ((name_len == 14 && strncasecmp(line, "Content-Length", 14) == 0)) {
        in->content_length = strtoll(value, NULL, 10);
        if (in->content_length < 0)
            in->content_length = 0;
    } else if (name_len == 12 && strncasecmp(line, "Content-Type", 12) == 0) {
        sv_stream_info *stream = in->decoder ? in->decoder->stream : NULL;
        if (stream) {
            snprintf(stream->content_type, sizeof stream->content_type, "%s", value);
            stream->changed |= SV_STREAM_CONTENT_TYPE_CHANGED;
        }
    } else if (icy && name_len == 11 && strncasecmp(line, "icy-metaint", 11) == 0) {
        long v = strtol(value, NULL, 10);
        in->metaint = v > 0 && v <= (1 << 24) ? (int)v : 0;
        in->icy_left = in->metaint;
    } else if (name_len == 17 && strncasecmp(line, "Transfer-Encoding", 17) == 0) {
        return transfer_coding(in, value);
    } else if (redirect && name_len == 8 && strncasecmp(line, "Location", 8) == 0) {
        snprintf(location, (size_t)location_size, "%s", colon[1] == ' ' ? colon + 2 : colon + 1);
        return 1;
    }
    return 0;
}

int net_http_reply(net_input *in, int icy, char *location, int location_size)
{
    char line[HEADER_LINE_MAX];
    location[0] = '\0';
    in->metaint = 0;
    in->icy_left = 0;
    in->chunked = 0;
    header_bounds b;
    b.line_timeout = env_int(in, "NETWORK.HTTP.READ-TIMEOUT", DEFAULT_LINE_TIMEOUT);
    b.header_timeout = env_int(in, "NETWORK.HTTP.HEADER-TIMEOUT", DEFAULT_HEADER_TIMEOUT);
    b.header_max = env_int(in, "NETWORK.HTTP.HEADER-MAX", DEFAULT_HEADER_MAX);
    if (b.line_timeout <= 0)
        b.line_timeout = DEFAULT_LINE_TIMEOUT;
    if (b.header_timeout <= 0)
        b.header_timeout = DEFAULT_HEADER_TIMEOUT;
    if (b.header_max <= 0)
        b.header_max = DEFAULT_HEADER_MAX;
    b.deadline = sv_net_now_ms() + b.header_timeout;
    b.bytes_left = b.header_max;
    int n = read_line(in, line, REPLY_LINE_MAX, &b);
    if (n < 0)
        return n;
    if (n == 0)
        return 0; /* no reply line: the stream starts at once */
    net_debug(in, 1, "got http reply", line);
    char version[REPLY_LINE_MAX], reason[REPLY_LINE_MAX];
    char s[3];
    if (sscanf(line, "%127s %c%c%c %127s", version, &s[0], &s[1], &s[2], reason) < 4 || s[0] == '0')
        return SV_ERR_INVALID_HTTP_REPLY;
    if (s[0] == '4' || s[0] == '5') {
        net_debug(in, 0, "http request failed", line);
        return SV_ERR_HTTP_ERROR_REPLY;
    }
    if (s[0] < '1' || s[0] > '5')
        return SV_ERR_HTTP_ERROR;
    const int redirect = s[0] == '3';
    for (int lines = 0;; lines++) {
        if (lines >= HEADER_LINES_MAX)
            return SV_ERR_INVALID_HTTP_REPLY;
        n = read_line(in, line, HEADER_LINE_MAX, &b);
        if (n < 0)
            return n;
        if (n == 0)
            break;
        net_debug(in, 1, "http header", line);
        int r = header_line(in, icy, redirect, line, location, location_size);
        if (r < 0)
            return r;
        if (r > 0)
            return 0;
    }
    if (in->chunked) {
        in->content_length = 0; /* the chunks' framing decides where the body ends */
        net_chunked_start(in);
    }
    return 0;
}

static int socket_recv(void *ctx, void *buffer, int size, int timeout_ms)
{
    return sv_net_recv(*(int *)ctx, buffer, size, timeout_ms);
}

/* The request text; NULL when out of memory. */
static char *request_text(const sv_url *url, const http_settings *s, int icy)
{
    const char *target = s->proxy[0] ? url->whole : url->path;
    const int v6 = strchr(url->host, ':') != NULL;
    const char *custom = s->custom_header ? s->custom_header : "";
    size_t size = strlen(target) + strlen(url->host) + strlen(custom) + 160;
    char *text = malloc(size);
    if (text)
        snprintf(text, size, "GET %s HTTP/1.0\r\nHost: %s%s%s\r\nUser-Agent: " USER_AGENT "\r\nAccept: */*\r\n%s%s\r\n",
                 target, v6 ? "[" : "", url->host, v6 ? "]" : "", icy ? "Icy-MetaData:1\r\n" : "", custom);
    return text;
}

/* One request and its reply on in->url. */
static int http_exchange(net_input *in, const http_settings *s, int icy, char *location, int location_size)
{
    const char *host = s->proxy[0] ? s->proxy : in->url.host;
    const int port = s->proxy[0] ? (s->proxy_port > 0 ? s->proxy_port : 80) : in->url.port;
    net_debug_host(in, "connecting", host, port);
    int r = sv_net_connect(host, port, s->connect_timeout, &in->fd);
    if (r < 0) {
        char detail[320], limit[32];
        if (r == SV_ERR_CONNECT_TIMED_OUT)
            snprintf(detail, sizeof detail, "no connection to %.200s port %d within %s, NETWORK.HTTP.CONNECT-TIMEOUT",
                     host, port, net_duration_text(s->connect_timeout, limit, sizeof limit));
        else
            snprintf(detail, sizeof detail, "%s", sv_error_text(r));
        net_debug(in, 0, "connection failed", detail);
        return r;
    }
    net_debug_host(in, "connected", host, port);
    net_debug(in, 1, "requesting data", in->url.path);
    char *request = request_text(&in->url, s, icy);
    if (!request)
        return SV_ERR_OUT_OF_MEMORY;
    r = sv_net_send_all(in->fd, request, (int)strlen(request), s->connect_timeout);
    free(request);
    if (r < 0) {
        net_debug(in, 0, "connection failed", sv_error_text(r));
        return r;
    }
    in->recv = socket_recv;
    in->recv_ctx = &in->fd;
    return net_http_reply(in, icy, location, location_size);
}

int net_http_open(net_input *in, int icy)
{
    http_settings s;
    read_settings(in, &s);
    char location[HEADER_LINE_MAX];
    int r = 0;
    for (int hops = 0;; hops++) {
        r = http_exchange(in, &s, icy, location, sizeof location);
        if (r < 0 || !location[0])
            break;
        net_debug(in, 1, "http redirect, new location", location);
        sv_net_close(&in->fd);
        if (hops >= NET_MAX_REDIRECTS) {
            net_debug(in, 0, "too many redirects", location);
            r = SV_ERR_HTTP_ERROR_REPLY;
            break;
        }
        sv_url next;
        r = sv_url_resolve(&in->url, location, &next);
        if (r == 0 && next.scheme != SV_URL_HTTP && next.scheme != SV_URL_ICY)
            r = SV_ERR_UNSUPPORTED_URL_SCHEME; /* only HTTP is spoken here */
        if (r < 0) {
            sv_url_free(&next);
            net_debug(in, 0, "http request failed", location);
            break;
        }
        sv_url_free(&in->url);
        in->url = next;
        /* What the redirect reply said of its own body is not the stream's. */
        in->content_length = 0;
        if (in->decoder && in->decoder->stream)
            snprintf(in->decoder->stream->content_type, sizeof in->decoder->stream->content_type, "unknown");
    }
    free(s.custom_header);
    if (r < 0) {
        sv_net_close(&in->fd);
        return r;
    }
    net_debug(in, 0, "http request successfull", NULL);
    return 0;
}
