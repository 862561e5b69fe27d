// How a stream ends: at its stated length without an error, with an error that says why
// when the connection closes early, and, for a live stream, connected again with each try
// reported until the tries run out.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/sonvox/net/net_test_support.h"

namespace {

using namespace nettest;

TEST(NetEnds, AStreamWithALengthEndsThereAndAShortOneIsAnError)
{
    const auto body = pattern(40000);
    const struct
    {
        const char *what;
        size_t sent;
        bool keep_open;
        int result;
        const char *error;
    } cases[] = {
        // The server keeps the connection: the length ends the stream, not the close.
        {"whole, connection kept", body.size(), true, SV_ERR_END_OF_STREAM, nullptr},
        {"whole, connection closed", body.size(), false, SV_ERR_END_OF_STREAM, nullptr},
        {"closed early", 25000, false, SV_ERR_SOCKET_CLOSED, "the connection closed after 25000 of 40000 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server([&](int fd, LoopbackServer &s) {
            read_until(fd);
            send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
            send_all(fd, body.data(), c.sent);
            while (c.keep_open && s.pause(20)) {
            }
        });
        Recorder rec;
        NetInput in(rec, server.url("http", "/"));
        ASSERT_EQ(in.open(), 0);
        std::vector<uint8_t> got;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(in.read_to_end(got, 1000), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(got, std::vector<uint8_t>(body.begin(), body.begin() + static_cast<long>(c.sent)));
        const Report *error = rec.find('e', SV_ERR_SOCKET_CLOSED);
        if (c.error) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->text, c.error);
        } else {
            EXPECT_EQ(error, nullptr);
        }
    }
}

// Connection 1 streams part A and closes; 2 is refused with 503; 3 streams part B and
// closes; every later one is refused. Three tries: the stream resumes after the first
// outage and ends with an error after the second.
TEST(NetEnds, ALiveStreamIsConnectedAgainAndEachTryIsReported)
{
    const auto a = pattern(20000), b = pattern(30000);
    std::atomic<int> connection{0};
    LoopbackServer server([&](int fd, LoopbackServer &) {
        read_until(fd);
        const int n = ++connection;
        if (n == 1 || n == 3) {
            send_all(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
            const auto &part = n == 1 ? a : b;
            send_all(fd, part.data(), part.size());
        } else {
            send_all(fd, "HTTP/1.0 503 Service Unavailable\r\n\r\n");
        }
    });
    Recorder rec;
    rec.set("NETWORK.HTTP.RECONNECT-TRIES", 3);
    rec.set("NETWORK.HTTP.RECONNECT-DELAY", 50);
    rec.set("NETWORK.HTTP.RECONNECT-MAX-DELAY", 150);
    NetInput in(rec, server.url("http", "/live"));
    ASSERT_EQ(in.open(), 0);
    std::vector<uint8_t> got;
    EXPECT_EQ(in.read_to_end(got, 1000), SV_ERR_SOCKET_CLOSED);
    std::vector<uint8_t> both(a);
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(got, both);
    EXPECT_EQ(connection.load(), 6);
    EXPECT_EQ(rec.stream().discontinuity, 1); // the codec is told the bytes start afresh

    std::vector<std::string> tries;
    for (const auto &r : rec.reports)
        if (r.kind == 'p' && (r.code == 24 || r.code == 25))
            tries.push_back(std::to_string(r.code) + " " + std::to_string(r.value) + " " + r.text);
    EXPECT_EQ(tries, (std::vector<std::string>{
                         "24 1 reconnecting, try 1 of 3 in 50 ms (the server closed the live stream)",
                         "24 2 reconnecting, try 2 of 3 in 100 ms (http error reply)",
                         "25 2 reconnected at try 2",
                         "24 1 reconnecting, try 1 of 3 in 50 ms (the server closed the live stream)",
                         "24 2 reconnecting, try 2 of 3 in 100 ms (http error reply)",
                         "24 3 reconnecting, try 3 of 3 in 150 ms (http error reply)",
                     }));
    const Report *error = rec.find('e', SV_ERR_SOCKET_CLOSED);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text, "the server closed the live stream");
    EXPECT_EQ(error->detail, "3 reconnect tries failed, the last with \"http error reply\", NETWORK.HTTP.RECONNECT-TRIES");
}

TEST(NetEnds, AStreamWithALengthIsNotConnectedAgain)
{
    const auto body = pattern(30000);
    LoopbackServer server([&](int fd, LoopbackServer &) {
        read_until(fd);
        send_all(fd, "HTTP/1.0 200 OK\r\nContent-Length: 60000\r\n\r\n");
        send_all(fd, body.data(), body.size());
    });
    Recorder rec;
    rec.set("NETWORK.HTTP.RECONNECT-TRIES", 3);
    rec.set("NETWORK.HTTP.RECONNECT-DELAY", 10);
    NetInput in(rec, server.url("http", "/file.mp3"));
    ASSERT_EQ(in.open(), 0);
    std::vector<uint8_t> got;
    EXPECT_EQ(in.read_to_end(got, 1000), SV_ERR_SOCKET_CLOSED);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(rec.find('p', 24), nullptr);
}

} // namespace
