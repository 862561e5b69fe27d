// Tags for display: ID3v2.3 and 2.4 text frames in every text encoding, the ways a tag
// can be laid out (unsynchronised, extended headers, skipped and cut frames), APEv2
// items, and all of them read by the file input beside an ID3v1 tag.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "fake_decoder.h"
#include "sonvox/modules/input_file/sv_file_input.h"
#include "sonvox/modules/input_file/sv_tags.h"
#include "temp_dir.h"

namespace {

using Fields = std::map<std::string, std::string>;

// A string literal with the zeros inside it.
template <size_t N>
std::string b(const char (&s)[N])
{
    // N counts the literal's terminating zero, so N-1 bytes are kept, embedded zeros included. For
    // example, b("\0Caf") is 4 bytes, where the const char* constructor would stop at the first
    // zero.
    return std::string(s, N - 1);
}

std::string be32(uint32_t v)
{
    // Plain big-endian, used for ID3v2.3 frame sizes and extended header sizes.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string syncsafe(uint32_t v)
{
    // Seven bits per byte with the top bit clear, most significant group first, so 300 becomes 00
    // 00 02 2C. Bits above the 28th are lost.
    return {char(v >> 21 & 0x7F), char(v >> 14 & 0x7F), char(v >> 7 & 0x7F), char(v & 0x7F)};
}
std::string le32(uint32_t v)
{
    // Little-endian, as APEv2 blocks and items store their numbers.
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// One frame; ID3v2.4 frame sizes are syncsafe.
std::string frame(int version, const std::string &id, const std::string &payload, uint8_t flags2 = 0)
{
    // Layout: a 4-byte id, a 4-byte size counting the payload only, a first flag byte of 0, the
    // second flag byte `flags2`, then the payload.
    return id + (version == 4 ? syncsafe(uint32_t(payload.size())) : be32(uint32_t(payload.size()))) + '\0'
           + char(flags2) + payload;
}

// Every FF followed by a byte of E0 or more, or by 00, gets a 00 after it.
std::string unsynchronise(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        out += s[i];
        // A final FF also gets a 00, since the byte that would follow it is not known here.
        if (uint8_t(s[i]) == 0xFF && (i + 1 == s.size() || uint8_t(s[i + 1]) >= 0xE0 || s[i + 1] == 0))
            out += '\0';
    }
    return out;
}

std::string tag(int version, const std::string &body, uint8_t flags = 0)
{
    // A 10-byte header with no footer: ID3, the major version, revision 0, the flags (0x80 for
    // unsynchronisation and 0x40 for an extended header in the cases below), then the body size as
    // syncsafe.
    return std::string("ID3") + char(version) + '\0' + char(flags) + syncsafe(uint32_t(body.size())) + body;
}

Fields parse_id3(const std::string &bytes)
{
    Fields f;
    // The parser calls back once per field with a name and a UTF-8 value; the map keeps the last
    // value reported for each name.
    sv_id3v2_fields(
        reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
        [](void *user, const char *name, const char *value) { (*static_cast<Fields *>(user))[name] = value; }, &f);
    return f;
}

// Text in UTF-8 for the expectations.
const std::string kBeethoven = "\xe8\xb4\x9d\xe5\xa4\x9a\xe8\x8a\xac"; // 贝多芬
const std::string kBell = "\xe4\xb8\x8a\xe8\xaf\xbe\xe9\x93\x83";      // 上课铃
const std::string kAerzte = "\xc3\x84rzte";                           // Ärzte

TEST(Tags, Id3v2TextFramesInEveryEncoding)
{
    const std::string utf16le_bom = "\xff\xfe\x1d\x8d\x1a\x59\xac\x82"; // 贝多芬
    // Encoding byte 1 takes a byte order mark; in v2.4, encoding byte 2 is big-endian without one,
    // so the same units appear here with and without FE FF.
    const std::string utf16be_bom = b("\xfe\xff\x00\xc4\x00r\x00z\x00t\x00" "e");
    const std::string utf16be = b("\x00\xc4\x00r\x00z\x00t\x00" "e");
    const std::string emoji_and_lone = b("\xff\xfe\x3c\xd8\xb5\xdf\x00\xdc"); // U+1F3B5, then a lone low surrogate
    // Each case is a whole tag, starting at its ID3 header, together with the fields expected from
    // it.
    const struct
    {
        const char *what;
        std::string bytes;
        Fields expected;
    } cases[] = {
        {"v2.3: ISO-8859-1, UTF-16 with either byte order, numbered genre, comments",
         tag(3, frame(3, "TIT2", b("\0Caf\xe9")) + frame(3, "TPE1", "\1" + utf16le_bom)
                    + frame(3, "TALB", "\1" + utf16be_bom) + frame(3, "TYER", b("\0001999"))
                    + frame(3, "TCON", b("\0(13)"))
                    + frame(3, "COMM", b("\0engabout\0described"))
                    + frame(3, "COMM", b("\0eng\0plain")) + frame(3, "TRCK", b("\0003/12"))
                    + std::string(64, '\0')),
         {{"id3/title", "Caf\xc3\xa9"},
          {"id3/artist", kBeethoven},
          {"id3/album", kAerzte},
          {"id3/year", "1999"},
          {"id3/genre", "Pop"},
          {"id3/comment", "plain"},
          {"id3/track", "3/12"}}},
        {"v2.4: UTF-8, UTF-16BE, several values, a time stamp, the first title",
         tag(4, frame(4, "TIT2", "\3" + kBell) + frame(4, "TPE1", "\2" + utf16be)
                    + frame(4, "TALB", b("\3A\0B\0")) + frame(4, "TDRC", b("\0032021-09-01"))
                    + frame(4, "TCON", b("\00317")) + frame(4, "TIT2", "\3Second")),
         {{"id3/title", kBell},
          {"id3/artist", kAerzte},
          {"id3/album", "A / B"},
          {"id3/year", "2021"},
          {"id3/genre", "Rock"}}},
        {"ISO-8859-1 that is GB18030 (Chinese Windows)", tag(3, frame(3, "TIT2", b("\0\xc9\xcf\xbf\xce\xc1\xe5"))),
         {{"id3/title", kBell}}},
        {"surrogate pairs, and a lone surrogate", tag(3, frame(3, "TIT2", "\1" + emoji_and_lone)),
         {{"id3/title", "\xf0\x9f\x8e\xb5\xef\xbf\xbd"}}},
        {"v2.3 unsynchronised as a whole",
         tag(3, unsynchronise(frame(3, "TIT2", b("\0\xff\xe0x")) + frame(3, "TPE1", b("\0Band"))), 0x80),
         {{"id3/title", "\xc3\xbf\xc3\xa0x"}, {"id3/artist", "Band"}}},
        {"v2.4 frame unsynchronised, with a data length indicator",
         tag(4, frame(4, "TIT2", syncsafe(4) + unsynchronise(b("\0\xff\xe0x")), 0x03)),
         {{"id3/title", "\xc3\xbf\xc3\xa0x"}}},
        {"extended headers", tag(3, be32(6) + std::string(6, '\0') + frame(3, "TIT2", b("\0Ext")), 0x40),
         {{"id3/title", "Ext"}}},
        {"v2.4 extended header", tag(4, syncsafe(6) + std::string(2, '\0') + frame(4, "TIT2", b("\0Ext4")), 0x40),
         {{"id3/title", "Ext4"}}},
        {"compressed and grouped frames", tag(3, frame(3, "TIT2", "xxxx", 0x80) + frame(3, "TPE1", b("G\0Band"), 0x20)),
         {{"id3/artist", "Band"}}},
        {"a frame cut off by the end", tag(3, frame(3, "TPE1", b("\0Band")) + frame(3, "TIT2", b("\0Title"))).substr(0, 32),
         {{"id3/artist", "Band"}}},
        {"v2.2 is not read", b("ID3\2\0\0\0\0\0\x10TT2\0\0\x05\0Title"), {}},
        {"garbage for a frame id ends the frames", tag(3, frame(3, "TPE1", b("\0Band")) + "t!t2" + be32(2) + b("\0\0\0x")),
         {{"id3/artist", "Band"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Map equality also fails on an extra field, so a frame the parser must skip, such as the
        // compressed title, must report nothing at all.
        EXPECT_EQ(parse_id3(c.bytes), c.expected);
    }
}

// An APEv2 tag: items, then a footer; `header` puts the 32-byte header before them.
std::string ape_tag(const std::string &items, uint32_t count, bool header = true)
{
    // The size counts the items and the 32-byte footer but not the header. For example, 10 item
    // bytes give a size of 42 and, with the header, 74 bytes in all.
    const uint32_t size = uint32_t(items.size()) + 32;
    // Each block is 32 bytes: the APETAGEX preamble, version 2000, size, item count, flags and 8
    // zero bytes.
    auto block = [&](uint32_t flags) {
        return "APETAGEX" + le32(2000) + le32(size) + le32(count) + le32(flags) + std::string(8, '\0');
    };
    return (header ? block(0xA0000000u) : "") + items + block(0x80000000u);
}
std::string ape_item(const std::string &key, const std::string &value, uint32_t flags = 0)
{
    // An item is the value length, the item flags, the key ended by a zero byte, then the value
    // with no terminator.
    return le32(uint32_t(value.size())) + le32(flags) + key + '\0' + value;
}

TEST(Tags, TheFileInputReadsId3v2ApeAndId3v1Together)
{
    // Filler standing for the audio. The file's first three bytes are checked after open, whatever
    // they are.
    const std::string audio(3000, '\x55');
    const std::string v2 = tag(3, frame(3, "TIT2", "\3" + kBell) + frame(3, "TPE1", b("\0School Band")));
    const std::string ape = ape_tag(ape_item("Cover Art (Front)", b("\0\1\2"), 2)
                                        + ape_item("TITLE", kBell) + ape_item("Artist", b("One\0Two"))
                                        + ape_item("Year", "2020"),
                                    4);
    // ID3v1 is a fixed 128 bytes: TAG, a 30-byte title, a 30-byte artist, a 30-byte album, a
    // 4-byte year, a 30-byte comment and one genre byte.
    std::string v1 = "TAG" + std::string("Old title") + std::string(21, '\0') + std::string(30, '\0')
                     + std::string(30, '\0') + "1990" + std::string(30, '\0') + char(0);
    ASSERT_EQ(v1.size(), 128u);
    // In the first case, the title and artist come from ID3v2 and the year, which only ID3v1 has,
    // is added under id3/. APE keys are matched whatever their case, and two zero-separated values
    // are joined with a slash. The third footer claims 524288 bytes (1 << 19), more than the file,
    // and yields nothing. The fourth tag's size of 5000 runs past the end, yet its one frame is
    // still read.
    const struct
    {
        const char *what;
        std::string contents;
        Fields expected;
    } cases[] = {
        {"ID3v2, APEv2 and ID3v1", v2 + audio + ape + v1,
         {{"id3/title", kBell},
          {"id3/artist", "School Band"},
          {"id3/year", "1990"},
          {"ape/title", kBell},
          {"ape/artist", "One / Two"},
          {"ape/year", "2020"}}},
        {"APEv2 alone, without its header", audio + ape_tag(ape_item("Title", "Noon"), 1, false),
         {{"ape/title", "Noon"}}},
        {"an APE footer whose size points before the file",
         audio.substr(0, 10) + ape_item("Title", "x") + "APETAGEX" + le32(2000) + le32(1 << 19) + le32(1)
             + le32(0x80000000u) + std::string(8, '\0'),
         {}},
        {"a tag that says it is longer than the file", tag(3, frame(3, "TIT2", b("\0Short"))).substr(0, 6) + syncsafe(5000)
                                                           + frame(3, "TIT2", b("\0Short")),
         {{"id3/title", "Short"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("tagged.mp3"), c.contents);
        sv_input_module m{};
        sv_file_input_register(&m);
        sv_module_entry entry{};
        FakeDecoder fd;
        void *in = nullptr;
        ASSERT_EQ(m.create(&in, dir.file("tagged.mp3").c_str(), &entry, fd.get()), 0);
        ASSERT_EQ(m.open(in), 0);
        Fields found;
        // The binary cover art item is looked up too but appears in no expectation, so it must not
        // be reported as text.
        for (const char *name : {"id3/title", "id3/artist", "id3/year", "ape/title", "ape/artist", "ape/year",
                                 "ape/cover art (front)"}) {
            const std::string v = fd.property(name);
            if (v != "<none>" && !v.empty())
                found[name] = v;
        }
        EXPECT_EQ(found, c.expected);
        // Reading starts at the first byte whatever was read for the tags.
        char first[3] = {};
        // After open, reading starts at byte 0 even when tags were read from the end of the file,
        // and a 3-byte read must return exactly 3.
        ASSERT_EQ(m.read(in, first, 3), 3);
        EXPECT_EQ(std::string(first, 3), c.contents.substr(0, 3));
        m.destroy(in);
    }
}

} // namespace
