// The jitter buffer: the first fill, underflow and refill, a stall, a dead stream, and
// how many receives a stream costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "tests/sonvox/net/net_test_support.h"

namespace {

using namespace nettest;

// No Content-Length, so the body's length is unknown and it runs until the server closes the
// connection.
const std::string kHeader = "HTTP/1.0 200 OK\r\n\r\n";

// With a stated length, reading the whole body ends in SV_ERR_END_OF_STREAM rather than a socket
// error.
std::string sized_header(size_t length)
{
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

TEST(NetRing, TheFirstReadsWaitUntilTheHighMarkIsBuffered)
{
    const auto body = pattern(20000);
    std::atomic<bool> rest{false};
    LoopbackServer server([&](int fd, LoopbackServer &s) {
        read_until(fd);
        send_all(fd, kHeader);
        // 16383 bytes, one short of the 16384 the reads below wait for; the rest is held back
        // until the test sets `rest` or the server stops.
        send_all(fd, body.data(), 16383);
        while (!rest && s.pause(5)) {}
        send_all(fd, body.data() + 16383, body.size() - 16383);
    });
    Recorder rec;
    NetInput in(rec, server.url("http", "/"));
    ASSERT_EQ(in.open(), 0);
    std::vector<uint8_t> buffer(417);
    // One byte short of the mark: every read waits, however long it is retried.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // count is what the input has buffered; the loop only ends once all 16383 bytes have arrived,
    // and no read may succeed meanwhile.
    while (in.state()->count < 16383 && std::chrono::steady_clock::now() < deadline)
        ASSERT_EQ(in.read(buffer.data(), 417), SV_ERR_TIMEOUT);
    ASSERT_EQ(in.state()->count, 16383);
    EXPECT_EQ(in.read(buffer.data(), 417), SV_ERR_TIMEOUT);
    rest = true;
    int r;
    while ((r = in.read(buffer.data(), 417)) == SV_ERR_TIMEOUT && std::chrono::steady_clock::now() < deadline) {}
    ASSERT_EQ(r, 417);
    // The 417 bytes just handed out plus what is left must reach 16384, so nothing was given out
    // before the mark was met.
    EXPECT_GE(in.state()->count + 417, 16384);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), body.begin()));

    // 19 once, refill percentages that only grow, then 21 at 100 and 20.
    std::vector<int> refill;
    int underflows = 0;
    for (const auto &rep : rec.reports) {
        // Code 19 is counted as an underflow and code 21 values as refill percentages; the first
        // fill counts as one underflow.
        if (rep.kind == 'p' && rep.code == 19)
            underflows++;
        if (rep.kind == 'p' && rep.code == 21)
            refill.push_back(rep.value);
    }
    EXPECT_EQ(underflows, 1);
    ASSERT_GE(refill.size(), 3u);
    EXPECT_TRUE(std::is_sorted(refill.begin(), refill.end()));
    EXPECT_EQ(refill.back(), 100);
    // With 16383 of 16384 bytes in, 1638300 / 16384 is 99 in integer division, plus 1 is 100, the
    // same as the last value.
    EXPECT_EQ(refill[refill.size() - 2], 16383 * 100 / 16384 + 1);
    EXPECT_EQ(rec.progress_codes().back(), 20);
}

TEST(NetRing, AStallInTheMiddleIsBridgedAndReported)
{
    const auto body = pattern(120000);
    LoopbackServer server([&](int fd, LoopbackServer &s) {
        read_until(fd);
        send_all(fd, sized_header(body.size()));
        send_all(fd, body.data(), 60000);
        // pause() is false once the server is stopping, so the second half is sent only after a
        // full second with the test still waiting.
        if (s.pause(1000))
            send_all(fd, body.data() + 60000, 60000);
    });
    Recorder rec;
    NetInput in(rec, server.url("http", "/"));
    ASSERT_EQ(in.open(), 0);
    std::vector<uint8_t> got;
    EXPECT_EQ(in.read_to_end(got, 1000), SV_ERR_END_OF_STREAM);
    EXPECT_EQ(got, body);
    const auto codes = rec.progress_codes();
    // The first fill and the stall after 60000 bytes each report an underflow (19) and a refill
    // (20), so there are at least two of each.
    EXPECT_GE(std::count(codes.begin(), codes.end(), 19), 2);
    EXPECT_GE(std::count(codes.begin(), codes.end(), 20), 2);
}

// A silent server and one that trickles are both given up, at the bound their setting
// names; what came before is played first.
TEST(NetRing, SilentAndTricklingStreamsEndAtTheirBounds)
{
    const auto body = pattern(30000);
    struct Case
    {
        const char *what;
        int trickle_ms; // one byte every so often after the body; 0 = silence
        const char *setting, *text;
        int bound_ms;
    } cases[] = {
        {"silent", 0, "INPUT.STREAM.STALL-TIMEOUT", "no data for 2 s", 2000},
        {"trickling", 20, "INPUT.STREAM.MIN-RATE, INPUT.STREAM.MIN-RATE-WINDOW", "", 1500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server([&](int fd, LoopbackServer &s) {
            read_until(fd);
            send_all(fd, kHeader);
            send_all(fd, body.data(), body.size());
            // ++b sends bytes 1, 2, 3, … one every trickle_ms; in the silent case the loop only
            // waits, 50 ms at a time, until the server stops.
            for (uint8_t b = 0; s.pause(c.trickle_ms > 0 ? c.trickle_ms : 50);)
                if (c.trickle_ms > 0 && !send_all(fd, &++b, 1))
                    break;
        });
        Recorder rec;
        rec.set("INPUT.STREAM.READ-TIMEOUT", 10); // silent for 200 x 10 ms = 2 s
        if (c.trickle_ms > 0)
            rec.set("INPUT.STREAM.MIN-RATE-WINDOW", c.bound_ms);
        NetInput in(rec, server.url("http", "/"));
        ASSERT_EQ(in.open(), 0);
        std::vector<uint8_t> got;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(in.read_to_end(got, 1000), SV_ERR_SOCKET_CLOSED);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(c.bound_ms - 100));
        EXPECT_LT(waited, std::chrono::milliseconds(c.bound_ms + 1000));
        EXPECT_EQ(got, body); // what came before was played
        const Report *error = rec.find('e', SV_ERR_SOCKET_CLOSED);
        ASSERT_NE(error, nullptr);
        // The trickling case's text is empty, so only the silent case's message is checked here.
        EXPECT_EQ(error->text.substr(0, std::strlen(c.text)), c.text);
        EXPECT_EQ(error->detail, c.setting);
    }
}

// Sits between the input and its original receive function, so that every receive call can be
// counted.
struct CountingSocket
{
    net_recv_fn recv;
    void *ctx;
    int calls = 0;
};

int counting_recv(void *ctx, void *buffer, int size, int timeout_ms)
{
    auto *c = static_cast<CountingSocket *>(ctx);
    c->calls++;
    return c->recv(c->ctx, buffer, size, timeout_ms);
}

// A long stream read in odd pieces passes the ring's end many times; receives stay
// batched (about one per MAX-ACCU bytes at most).
TEST(NetRing, ALongStreamWrapsTheRingIntactWithFewReceives)
{
    const auto body = pattern(1 << 20);
    LoopbackServer server([&](int fd, LoopbackServer &) {
        read_until(fd);
        send_all(fd, sized_header(body.size()));
        send_all(fd, body.data(), body.size());
    });
    Recorder rec;
    NetInput in(rec, server.url("http", "/"));
    ASSERT_EQ(in.open(), 0);
    // Swapped in after open(), so only receives made while reading the body are counted.
    CountingSocket counter{in.state()->recv, in.state()->recv_ctx};
    in.state()->recv = counting_recv;
    in.state()->recv_ctx = &counter;
    std::vector<uint8_t> got;
    EXPECT_EQ(in.read_to_end(got, 417), SV_ERR_END_OF_STREAM);
    // Reads return only whole pieces: 1048576 / 417 is 2514 pieces, or 1048338 bytes, and the last
    // 238 bytes are never handed out.
    ASSERT_EQ(got.size(), body.size() / 417 * 417);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), body.begin()));
    // 1048576 / 2048 is 512, so at most 575 receives are allowed, leaving 63 calls of slack.
    EXPECT_LT(counter.calls, static_cast<int>(body.size() / 2048) + 64);
}

} // namespace
