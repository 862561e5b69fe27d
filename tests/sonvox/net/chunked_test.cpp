// Chunked HTTP bodies from loopback servers: the chunks' bytes and nothing else reach the
// reader, with ICY metadata inside them taken out as in a plain body; a malformed body
// or one cut short ends with an error that says what was wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sonvox/net/net_test_support.h"

namespace {

using namespace nettest;

// A status line and a chunked Transfer-Encoding with no Content-Length; each test's chunked body
// follows it directly.
const std::string kChunkedReply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

std::string text_of(const std::vector<uint8_t> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Serves `reply` in pieces of `piece` bytes (all at once when 0) and closes.
LoopbackServer::Handler serve(const std::string &reply, size_t piece = 0)
{
    // reply and piece are captured by value because the handler runs on the server after serve has
    // returned. The request is read before anything is sent.
    return [reply, piece](int fd, LoopbackServer &s) {
        read_until(fd);
        if (piece == 0) {
            send_all(fd, reply);
            return;
        }
        // Calls s.pause(1) before each piece and stops sending as soon as it returns false.
        for (size_t at = 0; at < reply.size() && s.pause(1); at += piece)
            send_all(fd, reply.data() + at, std::min(piece, reply.size() - at));
    };
}

TEST(NetChunked, TheChunksBytesAreTheStream)
{
    const auto audio = pattern(70000);
    const std::string body(audio.begin(), audio.end());
    const struct
    {
        const char *what;
        std::string reply;
        size_t piece;
    } cases[] = {
        {"one chunk", kChunkedReply + chunked_body(body, {body.size()}), 0},
        {"many sizes, upper and lower case hex", kChunkedReply + chunked_body(body, {1, 7, 4096, 9000, 333}), 0},
        {"extensions and a trailer", kChunkedReply + chunked_body(body, {5000}, ";name=\"x;y\"", "X-Sum: 1\r\nX-End: 2\r\n"),
         0},
        {"bare LF line ends", kChunkedReply + chunked_body(body, {3000}, "", "", "\n"), 0},
        {"sent in pieces of 7 bytes", kChunkedReply + chunked_body(body.substr(0, 3000), {700}), 7},
        {"a Content-Length beside the coding is not the body's",
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nTransfer-Encoding: Chunked\r\n\r\n" + chunked_body(body, {4000}), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(serve(c.reply, c.piece));
        Recorder rec;
        NetInput in(rec, server.url("http", "/live"));
        ASSERT_EQ(in.open(), 0);
        // A chunked body has no length known ahead of time, so the reported size is 0.
        EXPECT_EQ(in.size(), 0);
        std::vector<uint8_t> got;
        // The last chunk ends the body as it should: no error.
        EXPECT_EQ(in.read_to_end(got, 1), SV_ERR_END_OF_STREAM);
        // The 7-byte case sends only the first 3000 bytes of the pattern.
        EXPECT_EQ(text_of(got), c.piece ? body.substr(0, 3000) : body);
        // The server's close after the last chunk must not be reported as a SOCKET_CLOSED error.
        EXPECT_EQ(rec.find('e', SV_ERR_SOCKET_CLOSED), nullptr);
    }
}

TEST(NetChunked, IcyMetadataInsideChunksIsTakenOut)
{
    const auto audio = pattern(4000 * 5);
    // 20000 bytes with a metadata point every 4000; only block 1 carries a title, the others none.
    const std::string icy = with_icy_metadata(text_of(audio), 4000, [](int block) {
        return std::string(block == 1 ? "StreamTitle='Chunked; and quoted';" : "");
    });
    // Chunks of 999 bytes: metadata blocks and length bytes fall across chunk borders.
    LoopbackServer server(serve("HTTP/1.1 200 OK\r\nicy-metaint: 4000\r\nTransfer-Encoding: chunked\r\n\r\n"
                                + chunked_body(icy, {999}),
                                64));
    Recorder rec;
    NetInput in(rec, server.url("icy", "/live"));
    ASSERT_EQ(in.open(), 0);
    std::vector<uint8_t> got;
    // Once the metadata is removed, what remains must be the pattern byte for byte, even with
    // chunks sent in 64-byte pieces.
    EXPECT_EQ(in.read_to_end(got, 100), SV_ERR_END_OF_STREAM);
    EXPECT_EQ(got, audio);
    // The title keeps its quotes, and the semicolon inside them does not end it.
    EXPECT_EQ(rec.property("icy/StreamTitle"), "'Chunked; and quoted'");
}

TEST(NetChunked, AMalformedOrCutBodyEndsWithAnErrorThatNamesIt)
{
    // Every body starts with this valid 5-byte chunk, so "hello" is delivered before each fault.
    const std::string ok = "5\r\nhello\r\n";
    // "10" is hexadecimal: a 16-byte chunk of which only 3 bytes arrive. Fifteen f digits are
    // 2^60-1 bytes. A line over 1024 bytes is refused, whether it is a size line or a trailer.
    // Connection closes carry no detail.
    const struct
    {
        const char *what;
        std::string body;
        int error;
        const char *text, *detail;
    } cases[] = {
        {"size not hexadecimal", ok + "zz\r\nhello", SV_ERR_INVALID_HTTP_REPLY, "malformed chunked body",
         "chunk size is not a hexadecimal number: \"zz\""},
        {"bytes after the size", ok + "5 x\r\nhello\r\n", SV_ERR_INVALID_HTTP_REPLY, "malformed chunked body",
         "chunk size is not a hexadecimal number: \"5 x\""},
        {"no CR LF after the bytes", ok + "5\r\nhelloX\r\n", SV_ERR_INVALID_HTTP_REPLY, "malformed chunked body",
         "a chunk's bytes are not followed by CR LF"},
        {"a size past any stream", ok + "fffffffffffffff\r\n", SV_ERR_INVALID_HTTP_REPLY, "malformed chunked body",
         "chunk size too large: \"fffffffffffffff\""},
        {"an endless size line", ok + "5;" + std::string(3000, 'e'), SV_ERR_INVALID_HTTP_REPLY,
         "malformed chunked body", "chunk-size line longer than 1024 bytes"},
        {"an endless trailer line", ok + "0\r\nX: " + std::string(3000, 't'), SV_ERR_INVALID_HTTP_REPLY,
         "malformed chunked body", "trailer line longer than 1024 bytes"},
        {"closed inside a chunk", ok + "10\r\nabc", SV_ERR_SOCKET_CLOSED,
         "the connection closed inside the chunked body", ""},
        {"closed before the last chunk", ok, SV_ERR_SOCKET_CLOSED, "the connection closed inside the chunked body",
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server(serve(kChunkedReply + c.body));
        Recorder rec;
        NetInput in(rec, server.url("http", "/"));
        ASSERT_EQ(in.open(), 0);
        std::vector<uint8_t> got;
        // The code returned must also be the one that the 'e' report found below carries.
        EXPECT_EQ(in.read_to_end(got, 1), c.error);
        EXPECT_EQ(text_of(got).substr(0, 5), "hello"); // the bytes before the fault are played
        const Report *error = rec.find('e', c.error);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->text, c.text);
        EXPECT_EQ(error->detail, c.detail);
    }
}

// A coding list other than chunked alone, here gzip before chunked, fails at open; the report's
// detail names the whole header value.
TEST(NetChunked, AnotherTransferCodingIsRefusedAtOpen)
{
    LoopbackServer server(serve("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"));
    Recorder rec;
    NetInput in(rec, server.url("http", "/"));
    EXPECT_EQ(in.open(), SV_ERR_INVALID_HTTP_REPLY);
    const Report *failed = rec.find('d', 0, "http request failed");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->detail, "transfer coding \"gzip, chunked\" is not supported");
}

} // namespace
