/*
 * Tags for display: the text frames of ID3v2.3 and ID3v2.4 tags at the start of a file
 * and the items of an APEv2 tag at its end, as (name, UTF-8 value) pairs. Parsers work
 * on bytes in memory, so that a broken or hostile tag can do no more than end its own
 * parsing; every length is checked against the bytes there are.
 *
 * ID3v2 frames and the names they give: TIT2 "id3/title", TPE1 "id3/artist", TALB
 * "id3/album", TYER or TDRC "id3/year", TCON "id3/genre" (a number in it, "(13)" or
 * "13", is named from the ID3v1 genre list), COMM "id3/comment" (the first without a
 * description), TRCK "id3/track". Text in ISO-8859-1, UTF-16 with a byte order mark,
 * UTF-16BE and UTF-8 is converted to UTF-8; several values in one frame are joined with
 * " / ". Text said to be ISO-8859-1 that reads as GB18030 is taken as such, as the tag
 * editors of Chinese Windows write it (the same rule as for ID3v1 tags). Unsynchronised
 * tags and frames are restored; compressed and encrypted frames are passed over.
 *
 * APEv2 items (keys in any letter case) Title, Artist, Album, Year, Genre, Comment and
 * Track give "ape/title", "ape/artist", and so on; only text items are read.
 */
#ifndef SONVOX_MODULES_INPUT_FILE_SV_TAGS_H
#define SONVOX_MODULES_INPUT_FILE_SV_TAGS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*sv_tag_field_fn)(void *user, const char *name, const char *value);

/* The whole size of an ID3v2.3 or 2.4 tag (header, frames and footer) whose first 10
 * bytes are `header`; 0 when they are not the header of one. */
size_t sv_id3v2_tag_size(const unsigned char header[10]);

/* The fields of an ID3v2 tag: `data` holds `size` bytes from its header on (fewer than
 * the whole tag when it was cut; frames past the cut are not read). */
void sv_id3v2_fields(const unsigned char *data, size_t size, sv_tag_field_fn fn, void *user);

/* The size of the items of an APEv2 tag whose 32-byte footer is `footer`, and their
 * count; 0 when it is not an APEv2 (or APEv1) footer. */
size_t sv_apev2_items_size(const unsigned char footer[32], uint32_t *count);

/* The fields of the `count` items in `items` (`size` bytes). */
void sv_apev2_fields(const unsigned char *items, size_t size, uint32_t count, sv_tag_field_fn fn, void *user);

/* Tag text without a declared character set into UTF-8: UTF-8 is kept, anything else is
 * read as GB18030 and failing that as ISO-8859-1. */
void sv_tag_text_utf8(const char *raw, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
