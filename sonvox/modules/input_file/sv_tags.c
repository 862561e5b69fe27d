/* ID3v2.3/2.4 and APEv2 tags read into UTF-8 fields (see sv_tags.h). */
#include "sonvox/modules/input_file/sv_tags.h"

#include <iconv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "sonvox/modules/input_file/sv_file_input.h"

/* The longest value kept, in bytes of UTF-8 (longer ones are cut at a character). */
#define FIELD_MAX 1024

/* ---- text ---- */

/* True when the text is well-formed UTF-8. */
static int is_utf8(const unsigned char *p)
{
    while (*p) {
        int extra = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0 || (extra == 1 && *p < 0xC2))
            return 0;
        p++;
        for (int i = 0; i < extra; i++, p++)
            if ((*p & 0xC0) != 0x80)
                return 0;
    }
    return 1;
}

/* Converts `text` from `charset` to UTF-8 into out (size bytes); 0 on success. */
static int to_utf8(const char *charset, const char *text, char *out, size_t size)
{
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == (iconv_t)-1)
        return -1;
    char *in = (char *)text;
    size_t in_left = strlen(text), out_left = size - 1;
    char *o = out;
    size_t r = iconv(cd, &in, &in_left, &o, &out_left);
    iconv_close(cd);
    if (r == (size_t)-1 || in_left != 0)
        return -1;
    *o = '\0';
    return 0;
}

void sv_tag_text_utf8(const char *raw, char *out, size_t size)
{
    if (!is_utf8((const unsigned char *)raw)
        && (to_utf8("GB18030", raw, out, size) == 0 || to_utf8("ISO-8859-1", raw, out, size) == 0))
        return;
    snprintf(out, size, "%s", raw);
}

/* A UTF-8 value being built, cut at a whole character when it is full. */
typedef struct text_out
{
    char buf[FIELD_MAX + 1];
    size_t len;
} text_out;

static void put_bytes(text_out *o, const char *s, size_t n)
{
    if (o->len + n > FIELD_MAX)
        return;
    memcpy(o->buf + o->len, s, n);
    o->len += n;
    o->buf[o->len] = '\0';
}

static void put_code_point(text_out *o, uint32_t cp)
{
    char u[4];
    size_t n;
    if (cp < 0x80) {
        u[0] = (char)cp;
        n = 1;
    } else if (cp < 0x800) {
        u[0] = (char)(0xC0 | cp >> 6);
        u[1] = (char)(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        u[0] = (char)(0xE0 | cp >> 12);
        u[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        u[2] = (char)(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        u[0] = (char)(0xF0 | cp >> 18);
        u[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
        u[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
        u[3] = (char)(0x80 | (cp & 0x3F));
        n = 4;
    }
    put_bytes(o, u, n);
}

/* Bytes of a text without a declared character set (or declared ISO-8859-1 or UTF-8). */
static void put_raw_text(text_out *o, const unsigned char *p, size_t n)
{
    char raw[FIELD_MAX + 1], text[4 * FIELD_MAX + 1];
    if (n > FIELD_MAX)
        n = FIELD_MAX;
    memcpy(raw, p, n);
    raw[n] = '\0';
    sv_tag_text_utf8(raw, text, sizeof text);
    put_bytes(o, text, strlen(text));
}

/* UTF-16 code units (big- or little-endian) into UTF-8; a lone surrogate becomes U+FFFD. */
static void put_utf16(text_out *o, const unsigned char *p, size_t n, int big_endian)
{
    for (size_t i = 0; i + 1 < n; i += 2) {
        uint32_t u = big_endian ? (uint32_t)(p[i] << 8 | p[i + 1]) : (uint32_t)(p[i + 1] << 8 | p[i]);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
            const uint32_t l = big_endian ? (uint32_t)(p[i + 2] << 8 | p[i + 3]) : (uint32_t)(p[i + 3] << 8 | p[i + 2]);
            if (l >= 0xDC00 && l < 0xE000) {
                put_code_point(o, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
                i += 2;
                continue;
            }
        }
        put_code_point(o, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
    }
}

/* The length of the string at p (n bytes) in encoding `enc`, and where the next begins. */
static size_t string_end(int enc, const unsigned char *p, size_t n, size_t *next)
{
    const int wide = enc == 1 || enc == 2;
    for (size_t i = 0; wide ? i + 1 < n : i < n; i += wide ? 2 : 1)
        if (p[i] == 0 && (!wide || p[i + 1] == 0)) {
            *next = i + (wide ? 2 : 1);
            return i;
        }
    *next = n;
    return n;
}

/* One string of an ID3v2 frame in encoding `enc` (0 ISO-8859-1, 1 UTF-16 with a byte
 * order mark, 2 UTF-16BE, 3 UTF-8). */
static void put_string(text_out *o, int enc, const unsigned char *p, size_t n)
{
    if (enc == 1 || enc == 2) {
        int big_endian = enc == 2;
        if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
            big_endian = p[0] == 0xFE;
            p += 2;
            n -= 2;
        }
        put_utf16(o, p, n, big_endian);
    } else {
        put_raw_text(o, p, n);
    }
}

/* Every string of a text frame's value, joined with " / " (empty ones left out). */
static void frame_text(text_out *o, int enc, const unsigned char *p, size_t n)
{
    o->len = 0;
    o->buf[0] = '\0';
    while (n > 0) {
        size_t next;
        const size_t len = string_end(enc, p, n, &next);
        if (len > 0) {
            if (o->len > 0)
                put_bytes(o, " / ", 3);
            put_string(o, enc, p, len);
        }
        p += next;
        n -= next;
    }
}

/* ---- ID3v2 ---- */

static uint32_t syncsafe(const unsigned char *p)
{
    return (uint32_t)(p[0] & 0x7F) << 21 | (uint32_t)(p[1] & 0x7F) << 14 | (uint32_t)(p[2] & 0x7F) << 7
           | (uint32_t)(p[3] & 0x7F);
}

static uint32_t be32(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

size_t sv_id3v2_tag_size(const unsigned char header[10])
{
    if (memcmp(header, "ID3", 3) != 0 || (header[3] != 3 && header[3] != 4) || header[4] == 0xFF
        || ((header[6] | header[7] | header[8] | header[9]) & 0x80))
        return 0;
    return 10 + (size_t)syncsafe(header + 6) + (header[3] == 4 && (header[5] & 0x10) ? 10 : 0);
}

/* Undoes unsynchronisation in place (every FF 00 back to FF); returns the new length. */
static size_t resync(unsigned char *p, size_t n)
{
    size_t w = 0;
    for (size_t r = 0; r < n; r++) {
        p[w++] = p[r];
        if (p[r] == 0xFF && r + 1 < n && p[r + 1] == 0x00)
            r++;
    }
    return w;
}

/* The fields an ID3v2 tag names, in the order of its frames; each name once. */
enum { F_TITLE, F_ARTIST, F_ALBUM, F_YEAR, F_GENRE, F_TRACK, F_COUNT };

typedef struct id3_state
{
    sv_tag_field_fn fn;
    void *user;
    int seen[F_COUNT];
    int comment; /* 0 none, 1 one with a description, 2 one without */
} id3_state;

static void emit(id3_state *s, int field, const char *name, const char *value)
{
    if (s->seen[field] || !value[0])
        return;
    s->seen[field] = 1;
    s->fn(s->user, name, value);
}

/* A genre: "(13)", "13" or "(13)Rock & Roll" name the ID3v1 genre, "(RX)" and "(CR)"
 * are Remix and Cover; any other text is the genre itself. */
static void genre_text(const char *in, char *out, size_t size)
{
    const char *p = in;
    const int paren = *p == '(';
    if (paren)
        p++;
    char *end = NULL;
    const long n = strtol(p, &end, 10);
    if (end != p && (paren ? *end == ')' : *end == '\0') && n >= 0) {
        const char *rest = paren ? end + 1 : end;
        const char *name = sv_id3v1_genre((int)n);
        snprintf(out, size, "%s", *rest ? rest : name ? name : in);
    } else if (strncmp(in, "(RX)", 4) == 0 || strncmp(in, "(CR)", 4) == 0) {
        snprintf(out, size, "%s", in[4] ? in + 4 : in[1] == 'R' ? "Remix" : "Cover");
    } else {
        snprintf(out, size, "%s", in);
    }
}

static void id3_frame(id3_state *s, const char id[4], const unsigned char *p, size_t n)
{
    if (n < 1 || p[0] > 3)
        return;
    const int enc = p[0];
    text_out text;
    if (memcmp(id, "COMM", 4) == 0) {
        /* encoding, language (3), a short description, the text */
        if (n < 4 || s->comment == 2)
            return;
        size_t next;
        const size_t desc = string_end(enc, p + 4, n - 4, &next);
        const int kind = desc == 0 ? 2 : 1;
        if (s->comment >= kind)
            return;
        frame_text(&text, enc, p + 4 + next, n - 4 - next);
        if (!text.buf[0])
            return;
        s->comment = kind;
        s->fn(s->user, "id3/comment", text.buf);
        return;
    }
    static const struct
    {
        char id[5];
        int field;
        const char *name;
    } frames[] = {
        {"TIT2", F_TITLE, "id3/title"}, {"TPE1", F_ARTIST, "id3/artist"}, {"TALB", F_ALBUM, "id3/album"},
        {"TYER", F_YEAR, "id3/year"},   {"TDRC", F_YEAR, "id3/year"},     {"TCON", F_GENRE, "id3/genre"},
        {"TRCK", F_TRACK, "id3/track"},
    };
    for (size_t i = 0; i < sizeof frames / sizeof frames[0]; i++) {
        if (memcmp(id, frames[i].id, 4) != 0)
            continue;
        frame_text(&text, enc, p + 1, n - 1);
        if (frames[i].field == F_GENRE) {
            char genre[FIELD_MAX + 1];
            genre_text(text.buf, genre, sizeof genre);
            emit(s, F_GENRE, frames[i].name, genre);
        } else if (memcmp(id, "TDRC", 4) == 0 && text.len > 4) {
            text.buf[4] = '\0'; /* a time stamp: its year */
            emit(s, F_YEAR, frames[i].name, text.buf);
        } else {
            emit(s, frames[i].field, frames[i].name, text.buf);
        }
        return;
    }
}

void sv_id3v2_fields(const unsigned char *data, size_t size, sv_tag_field_fn fn, void *user)
{
    if (!data || size < 10 || !sv_id3v2_tag_size(data))
        return;
    const int version = data[3];
    const int flags = data[5];
    size_t end = 10 + (size_t)syncsafe(data + 6);
    if (end > size)
        end = size;
    size_t body_size = end - 10;
    unsigned char *body = malloc(body_size ? body_size : 1);
    if (!body)
        return;
    memcpy(body, data + 10, body_size);
    if (version == 3 && (flags & 0x80))
        body_size = resync(body, body_size); /* the whole tag was unsynchronised */
    size_t pos = 0;
    if (flags & 0x40) { /* an extended header */
        if (body_size < 4) {
            free(body);
            return;
        }
        const size_t ext = version == 3 ? (size_t)be32(body) + 4 : (size_t)syncsafe(body);
        pos = ext;
    }
    id3_state s = {.fn = fn, .user = user};
    while (pos + 10 <= body_size) {
        const unsigned char *h = body + pos;
        if (h[0] == 0)
            break; /* padding */
        for (int i = 0; i < 4; i++)
            if (!((h[i] >= 'A' && h[i] <= 'Z') || (h[i] >= '0' && h[i] <= '9'))) {
                free(body);
                return;
            }
        /* Some ID3v2.4 writers store plain sizes: those are not syncsafe. */
        size_t fsize = version == 4 && !((h[4] | h[5] | h[6] | h[7]) & 0x80) ? syncsafe(h + 4) : be32(h + 4);
        const int f2 = h[9];
        pos += 10;
        if (fsize > body_size - pos)
            break; /* cut off */
        unsigned char *p = body + pos;
        size_t n = fsize;
        pos += fsize;
        int skip = 0, unsync = 0;
        if (version == 3) {
            skip = f2 & 0xC0; /* compressed or encrypted */
            if ((f2 & 0x20) && n > 0) { /* a group byte */
                p++;
                n--;
            }
        } else {
            skip = f2 & 0x0C;
            if ((f2 & 0x40) && n > 0) {
                p++;
                n--;
            }
            unsync = (f2 & 0x02) || (flags & 0x80);
            if ((f2 & 0x01) && n >= 4) { /* a data length indicator */
                p += 4;
                n -= 4;
            }
        }
        if (skip)
            continue;
        if (unsync)
            n = resync(p, n);
        id3_frame(&s, (const char *)h, p, n);
    }
    free(body);
}

/* ---- APEv2 ---- */

static uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

size_t sv_apev2_items_size(const unsigned char footer[32], uint32_t *count)
{
    if (memcmp(footer, "APETAGEX", 8) != 0)
        return 0;
    const uint32_t version = le32(footer + 8), size = le32(footer + 12), flags = le32(footer + 20);
    if ((version != 2000 && version != 1000) || size < 32 || (flags & (1u << 29)))
        return 0; /* a header, not a footer */
    *count = le32(footer + 16);
    return size - 32;
}

void sv_apev2_fields(const unsigned char *items, size_t size, uint32_t count, sv_tag_field_fn fn, void *user)
{
    static const char *const keys[] = {"title", "artist", "album", "year", "genre", "comment", "track"};
    int seen[sizeof keys / sizeof keys[0]] = {0};
    size_t pos = 0;
    for (uint32_t i = 0; i < count && pos + 8 < size; i++) {
        const uint32_t vsize = le32(items + pos), iflags = le32(items + pos + 4);
        pos += 8;
        const unsigned char *key = items + pos;
        const unsigned char *nul = memchr(key, 0, size - pos);
        if (!nul)
            return;
        pos += (size_t)(nul - key) + 1;
        if (vsize > size - pos)
            return;
        const unsigned char *value = items + pos;
        pos += vsize;
        if ((iflags >> 1 & 3) != 0)
            continue; /* binary data or a link */
        for (size_t k = 0; k < sizeof keys / sizeof keys[0]; k++) {
            if (seen[k] || strlen(keys[k]) != (size_t)(nul - key) || strncasecmp((const char *)key, keys[k], strlen(keys[k])) != 0)
                continue;
            text_out text;
            frame_text(&text, 3, value, vsize); /* UTF-8, values apart by zeros */
            if (text.buf[0]) {
                char name[16];
                snprintf(name, sizeof name, "ape/%s", keys[k]);
                seen[k] = 1;
                fn(user, name, text.buf);
            }
        }
    }
}
