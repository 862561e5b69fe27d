/* "Input From File": a stream read from a file or from standard input ("-"). */
#include "sonvox/modules/input_file/sv_file_input.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "sonvox/engine/sv_errors.h"
#include "sonvox/engine/sv_module.h"
#include "sonvox/modules/input_file/sv_tags.h"

/* Debug level of the reports this module sends. */
#define REPORT_LEVEL 1

/* Genre names indexed by the ID3v1 genre byte, so entry 0 is the name for byte 0; the array length
   is SV_ID3V1_GENRE_COUNT. */
static const char *const id3v1_genres[SV_ID3V1_GENRE_COUNT] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "AlternRock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
};

const char *sv_id3v1_genre(int index)
{
    /* The genre byte read from a tag can be 0..255, so bytes 80..255 (and any negative index) give
       NULL and no genre is published. */
    if (index < 0 || index >= SV_ID3V1_GENRE_COUNT)
        return NULL;
    return id3v1_genres[index];
}

/* One instance per input name: file_create allocates it, file_open and file_close may run
   repeatedly on it, and file_destroy closes it and frees it. */
typedef struct file_input
{
    char *name;             /* owned copy of the input name */
    sv_module_entry *entry; /* our registry entry (report source) */
    sv_decoder *decoder;
    FILE *file; /* NULL while closed; stdin for "-" */
    /* Set only for the name "-", so that file_close never calls fclose on stdin and a later open
       can use it again. */
    int is_stdin;
    /* The last bytes of the stream, fewer than a read asked for: that read answered 0
     * (the end), and later, smaller reads get them, as a seekable file would give them. */
    unsigned char *tail;
    /* The unread part of tail is tail_at up to tail_end; the tail is empty when they are equal. */
    size_t tail_at, tail_end;
} file_input;

static int source_id(const file_input *in)
{
    /* With no registry entry, reports use source id 0. */
    return in->entry ? in->entry->id : 0;
}

static void report_debug(const file_input *in, const char *text, const char *detail)
{
    /* Reports are dropped when there is no decoder or it has no debug callback. */
    if (in->decoder && in->decoder->debug)
        in->decoder->debug(in->decoder->engine, source_id(in), REPORT_LEVEL, text, detail);
}

/* Accepts every name. */
static int file_probe(const char *name)
{
    (void)name;
    return 0;
}

static void set_text(char *dst, size_t size, const char *text)
{
    snprintf(dst, size, "%s", text);
}

static int file_info(sv_module_info *info, int flags)
{
    if (!info)
        return SV_ERR_INVALID_PARAMETERS;
    if (flags & SV_INFO_NAME) {
        set_text(info->name, sizeof info->name, sv_file_input_module.name);
        set_text(info->description, sizeof info->description, sv_file_input_module.description);
    }
    if (flags & SV_INFO_DEVICE_COUNT)
        info->count = 2;
    if (flags & SV_INFO_DEVICE) {
        /* info->count picks the device: 0 is any file name (flags 1), 1 is standard input (flags
           0), and any other value fails. */
        switch (info->count) {
        case 0:
            set_text(info->name, sizeof info->name, "any file name");
            info->description[0] = '\0';
            info->flags = 1;
            break;
        case 1:
            set_text(info->name, sizeof info->name, "standard input");
            info->description[0] = '\0';
            info->flags = 0;
            break;
        default: return SV_ERR_INVALID_PARAMETERS;
        }
    }
    return 0;
}

static int file_create(void **instance, const char *name, sv_module_entry *entry, sv_decoder *decoder)
{
    /* No instance exists yet, so the report goes straight through the decoder's callback. */
    if (!instance || !name || !name[0]) {
        if (decoder && decoder->debug)
            decoder->debug(decoder->engine, entry ? entry->id : 0, REPORT_LEVEL, "internal error",
                           "null params or null/empty input name");
        return SV_ERR_INVALID_PARAMETERS;
    }
    file_input *in = calloc(1, sizeof *in);
    if (!in)
        return SV_ERR_OUT_OF_MEMORY;
    /* A private copy, so the caller's string need not outlive the instance. */
    in->name = strdup(name);
    if (!in->name) {
        free(in);
        return SV_ERR_OUT_OF_MEMORY;
    }
    in->entry = entry;
    in->decoder = decoder;
    *instance = in;
    return 0;
}

static int file_close(void *instance)
{
    file_input *in = instance;
    if (!in)
        return SV_ERR_INTERNAL;
    if (in->file && !in->is_stdin)
        fclose(in->file);
    in->file = NULL;
    in->is_stdin = 0;
    free(in->tail);
    in->tail = NULL;
    /* Leftover bytes from the last stream must not be returned after a reopen. */
    in->tail_at = in->tail_end = 0;
    return 0;
}

static int file_destroy(void *instance)
{
    file_input *in = instance;
    if (!in)
        return SV_ERR_INTERNAL;
    /* Closing first releases the FILE and the tail buffer before the name and instance are freed. */
    file_close(in);
    free(in->name);
    free(in);
    return 0;
}

static int ends_with_mp3(const char *name)
{
    size_t len = strlen(name);
    /* The check is case-sensitive and needs more than the suffix: "song.mp3" matches, "song.MP3"
       and ".mp3" do not. */
    return len > 4 && strcmp(name + len - 4, ".mp3") == 0;
}

/* Copies a fixed-width tag field into a terminated string without trailing spaces. */
static void tag_field(char *out, const unsigned char *field, size_t width)
{
    /* The field ends at its first NUL or at width bytes; for example "Abc  " followed by a NUL
       becomes "Abc". */
    size_t n = 0;
    while (n < width && field[n] != '\0')
        n++;
    memcpy(out, field, n);
    while (n > 0 && out[n - 1] == ' ')
        n--;
    out[n] = '\0';
}

/* Publishes the ID3v1 tag at the end of the file, when there is one, as stream
 * properties; leaves the file positioned at its start. */
static void read_id3v1(file_input *in)
{
    unsigned char tag[128];
    /* A file shorter than 128 bytes fails this seek; the position is still reset to the start. */
    if (fseeko(in->file, -128, SEEK_END) != 0) {
        rewind(in->file);
        return;
    }
    size_t got = fread(tag, 1, sizeof tag, in->file);
    rewind(in->file);
    /* Only a full 128-byte block that begins with "TAG" is taken as a tag. */
    if (got != sizeof tag || memcmp(tag, "TAG", 3) != 0)
        return;
    sv_stream_info *stream = in->decoder ? in->decoder->stream : NULL;
    if (!stream || !stream->properties)
        return;

    static const struct
    {
        const char *name;
        size_t offset, width;
    } fields[] = {
        {"id3/title", 3, 30}, {"id3/artist", 33, 30},  {"id3/album", 63, 30},
        {"id3/year", 93, 4},  {"id3/comment", 97, 30},
    };
    /* raw holds a field of up to 30 bytes plus its NUL; text receives the UTF-8 conversion. */
    char raw[31], text[128];
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++) {
        tag_field(raw, tag + fields[i].offset, fields[i].width);
        sv_tag_text_utf8(raw, text, sizeof text);
        sv_props_set_string(stream->properties, fields[i].name, text);
    }
    /* The last byte of the tag is the genre index; a value outside the list publishes no genre. */
    const char *genre = sv_id3v1_genre(tag[127]);
    if (genre)
        sv_props_set_string(stream->properties, "id3/genre", genre);
    /* Marks the stream so its consumer sees that the properties changed. */
    stream->changed |= SV_STREAM_PROPERTIES_CHANGED;
}

/* Tags are read up to this size: their text frames come first, cover pictures after. */
#define TAG_READ_MAX (1 << 20)

/* Callback for both tag parsers; user is the file_input passed to them. */
static void set_tag_property(void *user, const char *name, const char *value)
{
    file_input *in = user;
    sv_stream_info *stream = in->decoder ? in->decoder->stream : NULL;
    if (!stream || !stream->properties)
        return;
    sv_props_set_string(stream->properties, name, value);
    stream->changed |= SV_STREAM_PROPERTIES_CHANGED;
}

/* Reads `size` bytes at `offset` into a new buffer (NULL when that fails). */
static unsigned char *read_at(file_input *in, off_t offset, size_t size)
{
    /* Allocates at least one byte, so NULL only ever means failure. */
    unsigned char *buffer = malloc(size ? size : 1);
    /* A failed seek or a short read both give NULL. */
    if (buffer && (fseeko(in->file, offset, SEEK_SET) != 0 || fread(buffer, 1, size, in->file) != size)) {
        free(buffer);
        buffer = NULL;
    }
    return buffer;
}

/* Publishes the text of an ID3v2 tag at the start of the file and of an APEv2 tag at
 * its end (before an ID3v1 tag, when there is one); leaves the file at its start. */
static void read_tags(file_input *in)
{
    struct stat st;
    /* Only regular files are scanned: pipes and devices cannot be read at arbitrary offsets. */
    if (fstat(fileno(in->file), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    const off_t file_size = st.st_size;
    /* The ID3v2 header is 10 bytes at offset 0; a smaller file cannot hold one. */
    unsigned char *head = file_size >= 10 ? read_at(in, 0, 10) : NULL;
    const size_t tag = head ? sv_id3v2_tag_size(head) : 0;
    free(head);
    if (tag > 0) {
        /* The read is capped at 1 MiB and at the file size; for example a tag declaring 3 MiB is
           read as its first 1 MiB, and frames cut off there are dropped by the parser. */
        size_t n = tag < TAG_READ_MAX ? tag : TAG_READ_MAX;
        if ((off_t)n > file_size)
            n = (size_t)file_size;
        unsigned char *bytes = read_at(in, 0, n);
        if (bytes)
            sv_id3v2_fields(bytes, n, set_tag_property, in);
        free(bytes);
    }
    /* Two places are tried: a footer in the last 32 bytes, then one just before a 128-byte ID3v1
       tag; for a 10000-byte file, offsets 9968 and then 9840. */
    for (off_t behind = 0; behind <= 128; behind += 128) {
        if (file_size < 32 + behind)
            break;
        unsigned char *footer = read_at(in, file_size - behind - 32, 32);
        uint32_t count = 0;
        const size_t items = footer ? sv_apev2_items_size(footer, &count) : 0;
        free(footer);
        /* The items must fit between the file start and the footer, otherwise the next place is
           tried. */
        if (items == 0 || items > TAG_READ_MAX || (off_t)items > file_size - behind - 32)
            continue;
        /* The items lie immediately before the 32-byte footer. */
        unsigned char *bytes = read_at(in, file_size - behind - 32 - (off_t)items, items);
        if (bytes)
            sv_apev2_fields(bytes, items, count, set_tag_property, in);
        free(bytes);
        /* The first tag found is the only one read. */
        break;
    }
    /* Tag reads moved the position, and stream reads must start at byte 0. */
    rewind(in->file);
}

static int open_failure(file_input *in, int err)
{
    switch (err) {
    case ENOENT: report_debug(in, "cannot open input file", "file not found"); return SV_ERR_NO_SUCH_FILE;
    case EACCES:
    case EPERM: report_debug(in, "cannot open input file", "permission denied"); return SV_ERR_PERMISSION_DENIED;
    default: report_debug(in, "cannot open input file", strerror(err)); return SV_ERR_OPEN_FAILED;
    }
}

static int file_open(void *instance)
{
    file_input *in = instance;
    if (!in)
        return SV_ERR_INTERNAL;
    if (in->file)
        file_close(in);
    /* Standard input gets no tag reading and no fopen. */
    if (strcmp(in->name, "-") == 0) {
        in->file = stdin;
        in->is_stdin = 1;
        return 0;
    }
    FILE *f = fopen(in->name, "rb");
    if (!f)
        return open_failure(in, errno);
    /* Opening a folder for reading succeeds on Linux; every read would then fail. */
    struct stat st;
    /* A directory is reported as an open failure with EISDIR. */
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        fclose(f);
        return open_failure(in, EISDIR);
    }
    in->file = f;
    /* read_tags runs after this, so its "id3/" values are set later than the ID3v1 ones. */
    if (ends_with_mp3(in->name))
        read_id3v1(in);
    read_tags(in);
    return 0;
}

static int file_read(void *instance, void *buffer, int size)
{
    file_input *in = instance;
    if (!in || !in->file || size < 0 || (!buffer && size > 0))
        return SV_ERR_INTERNAL;
    if (size == 0)
        return 0;
    unsigned char *out = buffer;
    /* Once a tail is held, reads are served only from it, all or nothing. */
    size_t have = in->tail_end - in->tail_at;
    if (have > 0) {
        /* Too few bytes left reports the end but keeps them: with 100 held, a 4096-byte read gives
           0, then a 64-byte read gives 64 and leaves 36. */
        if (have < (size_t)size)
            return 0;
        memcpy(out, in->tail + in->tail_at, (size_t)size);
        in->tail_at += (size_t)size;
        return size;
    }
    size_t got = fread(out, 1, (size_t)size, in->file);
    if (got == (size_t)size)
        return size;
    /* The error flag is cleared so that a later read can try again. */
    if (ferror(in->file)) {
        clearerr(in->file);
        return SV_ERR_READ_FAILED;
    }
    /* Fewer bytes than asked for remain: the end of the stream (also for a file that
     * shrank while it was read, or standard input that closed). They are kept for a
     * smaller read, so that a pipe gives every byte a file gives. */
    clearerr(in->file);
    if (got > 0) {
        /* If this allocation fails, the partial bytes are lost and the call still reports the end. */
        unsigned char *keep = realloc(in->tail, got);
        if (keep) {
            memcpy(keep, out, got);
            in->tail = keep;
            in->tail_at = 0;
            in->tail_end = got;
        }
    }
    /* Returns 0 even when got bytes were written to the buffer; the caller only gets them through
       a later, smaller read. */
    return 0;
}

static int file_seek(void *instance, int64_t offset)
{
    file_input *in = instance;
    if (!in || !in->file || offset < 0)
        return SV_ERR_INVALID_PARAMETERS;
    if (in->is_stdin)
        return SV_ERR_READ_FAILED; /* standard input cannot seek */
    /* A seek drops held tail bytes; the next read comes from the new position. */
    in->tail_at = in->tail_end = 0;
    return fseeko(in->file, (off_t)offset, SEEK_SET) == 0 ? 0 : SV_ERR_READ_FAILED;
}

static int file_capabilities(void *instance)
{
    file_input *in = instance;
    if (!in || !in->file || in->is_stdin)
        return 0;
    return SV_INPUT_CAP_SEEKABLE;
}

static int64_t file_size(void *instance)
{
    file_input *in = instance;
    struct stat st;
    /* Standard input, non-regular files and a failed fstat report size 0. */
    if (!in || !in->file || in->is_stdin || fstat(fileno(in->file), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return (int64_t)st.st_size;
}

static const sv_input_module file_input_descriptor = {
    .version = SV_MODULE_INTERFACE_VERSION,
    .probe = file_probe,
    .info = file_info,
    .create = file_create,
    .destroy = file_destroy,
    .open = file_open,
    .close = file_close,
    .read = file_read,
    .seek = file_seek,
    .get_capabilities = file_capabilities,
    .get_size = file_size,
};

int sv_file_input_register(void *descriptor)
{
    if (!descriptor)
        return SV_ERR_INVALID_PARAMETERS;
    /* Copies the whole table, replacing the caller's zeroed descriptor. */
    memcpy(descriptor, &file_input_descriptor, sizeof file_input_descriptor);
    return 0;
}

/* Registry record pairing the descriptor with its entry point and the names that file_info
   reports. */
const sv_builtin_module sv_file_input_module = {
    .kind = SV_KIND_INPUT,
    .name = "Input From File",
    .description = "Version 1.2",
    .descriptor = &file_input_descriptor,
    .entry = sv_file_input_register,
};
