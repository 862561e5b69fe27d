// sonvox-play on streams: an MP3 served by python3's http.server, an ICY server with
// changing titles, chunked bodies, a stream that stalls, one that trickles, one whose
// server dies, and one that is lost and connected again. Each result is compared with
// the same MP3 decoded from disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/sonvox/net/net_test_support.h"

namespace {

using namespace nettest;
namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct PlayResult
{
    int status;
    std::string output; // standard error and output together
};

// Runs sonvox-play with a time limit, so that a hang fails the test instead of the suite.
PlayResult play(const std::string &args)
{
    const std::string cmd = "timeout 60 " SONVOX_PLAY " " + args + " 2>&1";
    PlayResult run{-1, {}};
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return run;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        run.output.append(buf, n);
    const int st = pclose(p);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return run;
}

// The first line a child process writes to the pipe (10 s at most).
std::string first_line(int fd)
{
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        if (read(fd, &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    return line;
}

class SonvoxPlayNet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("sonvox-net-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // Four copies of the bell, one after the other: a stream long enough to stall in.
        const auto bell = read_file(fs::path(CHIMECAST_FIXTURES) / "io" / "bell.mp3");
        ASSERT_FALSE(bell.empty());
        for (int i = 0; i < 4; i++)
            mp3_.insert(mp3_.end(), bell.begin(), bell.end());
        std::ofstream(dir_ / "bells.mp3", std::ios::binary)
            .write(reinterpret_cast<const char *>(mp3_.data()), static_cast<std::streamsize>(mp3_.size()));
        const PlayResult ref = play("-q -o wav:" + (dir_ / "disk.wav").string() + " " + (dir_ / "bells.mp3").string());
        ASSERT_EQ(ref.status, 0) << ref.output;
        reference_ = read_file(dir_ / "disk.wav");
        ASSERT_GT(reference_.size(), 44u);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string wav() const { return (dir_ / "net.wav").string(); }
    std::string mp3_text() const { return std::string(mp3_.begin(), mp3_.end()); }

    fs::path dir_;
    std::vector<uint8_t> mp3_, reference_;
};

TEST_F(SonvoxPlayNet, PlaysAnMp3FromPythonsHttpServerLikeTheFileOnDisk)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir_.c_str(),
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
    const std::string banner = first_line(out[0]);
    const size_t at = banner.find(" port ");
    int port = at == std::string::npos ? 0 : std::atoi(banner.c_str() + at + 6);
    PlayResult run{};
    if (port > 0)
        run = play("-o wav:" + wav() + " http://127.0.0.1:" + std::to_string(port) + "/bells.mp3");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    ASSERT_GT(port, 0) << banner;
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("http/Content-Length: " + std::to_string(mp3_.size())), std::string::npos);
    EXPECT_EQ(read_file(wav()), reference_);
}

// Without a reconnect, the end of a live stream is an error: exit 1 and the reason.
const std::string kNoReconnect = "-D NETWORK.HTTP.RECONNECT-TRIES=0 ";

TEST_F(SonvoxPlayNet, PrintsIcyTitlesAsTheyChange)
{
    LoopbackServer server([&](int fd, LoopbackServer &) {
        read_until(fd);
        send_all(fd, "ICY 200 OK\r\nicy-metaint: 8192\r\nicy-name: Test FM\r\n\r\n"
                         + with_icy_metadata(mp3_text(), 8192, [](int block) {
                               return std::string(block == 0   ? "StreamTitle='Morning - Bell';"
                                                  : block == 4 ? "StreamTitle='Noon; Lunch - Don't Stop';"
                                                               : "");
                           }));
    });
    const PlayResult run = play(kNoReconnect + "-o wav:" + wav() + " " + server.url("icy", "/live"));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("/live: socket closed: the server closed the live stream"), std::string::npos)
        << run.output;
    const size_t first = run.output.find("Title:    'Morning - Bell'");
    const size_t second = run.output.find("Title:    'Noon; Lunch - Don't Stop'");
    ASSERT_NE(first, std::string::npos) << run.output;
    ASSERT_NE(second, std::string::npos) << run.output;
    EXPECT_LT(first, second);
    // The metadata is taken out: what plays is the MP3 itself.
    EXPECT_EQ(read_file(wav()), reference_);
}

TEST_F(SonvoxPlayNet, PlaysChunkedBodiesWithAndWithoutIcyMetadata)
{
    for (const bool icy : {false, true}) {
        SCOPED_TRACE(icy ? "icy" : "plain");
        LoopbackServer server([&](int fd, LoopbackServer &) {
            read_until(fd);
            const std::string body = icy ? with_icy_metadata(mp3_text(), 8192,
                                                             [](int block) {
                                                                 return std::string(block == 2 ? "StreamTitle='Chunked';"
                                                                                               : "");
                                                             })
                                         : mp3_text();
            send_all(fd, std::string("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n") + (icy ? "icy-metaint: 8192\r\n" : "")
                             + "Transfer-Encoding: chunked\r\n\r\n" + chunked_body(body, {1000, 4093, 17, 8192}));
        });
        const PlayResult run = play("-o wav:" + wav() + " " + server.url(icy ? "icy" : "http", "/live"));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.find("Title:    'Chunked'") != std::string::npos, icy) << run.output;
        EXPECT_EQ(read_file(wav()), reference_);
    }
}

TEST_F(SonvoxPlayNet, AStallOfFourSecondsLosesNoSample)
{
    LoopbackServer server([&](int fd, LoopbackServer &s) {
        read_until(fd);
        send_all(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " + std::to_string(mp3_.size())
                         + "\r\n\r\n");
        // Cut in the middle of a frame, so that the reader runs dry inside one.
        const size_t half = mp3_.size() / 2 + 101;
        send_all(fd, mp3_.data(), half);
        if (s.pause(4000))
            send_all(fd, mp3_.data() + half, mp3_.size() - half);
    });
    const PlayResult run = play("-o wav:" + wav() + " " + server.url("http", "/bells.mp3"));
    ASSERT_EQ(run.status, 0) << run.output;
    const size_t underflow = run.output.find("buffer underflow");
    ASSERT_NE(underflow, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("buffer underflow", underflow + 1), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("buffer refilled"), std::string::npos) << run.output;
    EXPECT_EQ(read_file(wav()), reference_);
}

TEST_F(SonvoxPlayNet, ATricklingServerIsGivenUpAtTheRateBound)
{
    LoopbackServer server([&](int fd, LoopbackServer &s) {
        read_until(fd);
        send_all(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        send_all(fd, mp3_.data(), mp3_.size() / 4);
        for (size_t at = mp3_.size() / 4; at < mp3_.size() && s.pause(50); at++)
            if (!send_all(fd, mp3_.data() + at, 1))
                break;
    });
    const auto start = std::chrono::steady_clock::now();
    const PlayResult run =
        play(kNoReconnect + "-D INPUT.STREAM.MIN-RATE-WINDOW=2000 -o wav:" + wav() + " " + server.url("http", "/live"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("/live: socket closed: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" in 2 s, less than 10% of the stream's "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("(INPUT.STREAM.MIN-RATE, INPUT.STREAM.MIN-RATE-WINDOW)"), std::string::npos)
        << run.output;
}

TEST_F(SonvoxPlayNet, AServerThatDiesMidStreamEndsTheTrackWithAnError)
{
    LoopbackServer server([&](int fd, LoopbackServer &) {
        read_until(fd);
        send_all(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
        send_all(fd, mp3_.data(), mp3_.size() / 2);
    });
    const auto start = std::chrono::steady_clock::now();
    const PlayResult run = play(kNoReconnect + "-o wav:" + wav() + " " + server.url("http", "/bells.mp3"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("/bells.mp3: socket closed: the server closed the live stream"), std::string::npos)
        << run.output;
    const auto got = read_file(wav());
    EXPECT_GT(got.size(), reference_.size() / 2 - 2 * 4608);
    EXPECT_LT(got.size(), reference_.size() / 2 + 2 * 4608);
    // The bytes read to choose the codec are replayed to it, not fetched again.
    EXPECT_EQ(server.connections(), 1);
}

// The server dies in the middle of a frame, answers 503 to the first try and streams the
// rest to the second, ending it with the last chunk: the tries are printed and playback
// goes on where the stream resumed.
TEST_F(SonvoxPlayNet, ALostLiveStreamIsReconnectedAndPlaysOn)
{
    const size_t cut = mp3_.size() / 2 + 101;
    LoopbackServer server([&](int fd, LoopbackServer &s) {
        read_until(fd);
        const int n = s.connections();
        if (n == 1) {
            send_all(fd, "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n");
            send_all(fd, mp3_.data(), cut);
        } else if (n == 2) {
            send_all(fd, "HTTP/1.0 503 Service Unavailable\r\n\r\n");
        } else {
            send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             + chunked_body(mp3_text().substr(cut), {4096}));
        }
    });
    const PlayResult run = play("-D NETWORK.HTTP.RECONNECT-DELAY=200 -o wav:" + wav() + " " + server.url("http", "/live"));
    ASSERT_EQ(run.status, 0) << run.output;
    const size_t first = run.output.find("reconnecting, try 1 of 5 in 200 ms (the server closed the live stream)");
    const size_t second = run.output.find("reconnecting, try 2 of 5 in 400 ms (http error reply)");
    const size_t done = run.output.find("reconnected at try 2");
    ASSERT_NE(first, std::string::npos) << run.output;
    ASSERT_NE(second, std::string::npos) << run.output;
    ASSERT_NE(done, std::string::npos) << run.output;
    EXPECT_LT(first, second);
    EXPECT_LT(second, done);
    EXPECT_EQ(server.connections(), 3);
    // Everything up to the frame the cut tore plays as from disk, and the rest goes on
    // after it: at most the torn frame and the next two (whose main data began before
    // the cut) are missing.
    const auto got = read_file(wav());
    const size_t frame_bytes = 4608, before = (reference_.size() - 44) / 2 - 2 * frame_bytes;
    ASSERT_GT(got.size(), 44 + before);
    EXPECT_TRUE(std::equal(got.begin() + 44, got.begin() + 44 + static_cast<long>(before), reference_.begin() + 44));
    EXPECT_LE(got.size(), reference_.size());
    EXPECT_GE(got.size(), reference_.size() - 3 * frame_bytes);
}

} // namespace
