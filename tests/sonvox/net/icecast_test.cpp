// sonvox-play against a real streaming server: Debian's icecast2 on loopback, fed in
// real time by ffmpeg, the title changed through the server's admin interface. The
// capture loses no frame (every frame is found, in order, in the source's own decode),
// the titles come in order, and the end of the live stream is an error with a message.
// Skipped, saying why, where icecast2 or ffmpeg is not installed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/sonvox/net/loopback_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool installed(const char *program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int free_port()
{
    sockaddr_in a;
    close(nettest::loopback_socket(SOCK_STREAM, &a));
    return ntohs(a.sin_port);
}

// A GET on the loopback server: the status line ("" when it did not answer).
std::string http_status(int port, const std::string &target, const std::string &auth = "")
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    std::string line;
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && nettest::send_all(fd, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n"
                                     + (auth.empty() ? "" : "Authorization: Basic " + auth + "\r\n") + "\r\n"))
        line = nettest::read_until(fd, "\r\n");
    close(fd);
    return line;
}

// Starts a program in a process group of its own; stop() ends the group.
struct Process
{
    pid_t pid = -1;
    explicit Process(const std::vector<std::string> &argv, const fs::path &log)
    {
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            freopen(log.c_str(), "a", stdout);
            freopen(log.c_str(), "a", stderr);
            std::vector<char *> args;
            for (const auto &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    void stop()
    {
        if (pid <= 0)
            return;
        kill(-pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Process() { stop(); }
};

// Frames of `capture` (16-bit stereo PCM) found in `reference`: how many, and how many of
// the reference's frames were skipped between two found ones.
struct FrameCount
{
    int frames = 0, found = 0, lost = 0;
};
FrameCount count_frames(const std::string &reference, const std::string &capture)
{
    constexpr size_t kFrame = 1152 * 4;
    FrameCount c;
    size_t last_i = 0, last_pos = std::string::npos;
    for (size_t i = 0; (i + 1) * kFrame <= capture.size(); ++i, ++c.frames) {
        const std::string frame = capture.substr(i * kFrame, kFrame);
        const size_t expected = last_pos == std::string::npos ? 0 : last_pos + (i - last_i) * kFrame;
        size_t pos = last_pos != std::string::npos && reference.compare(expected, kFrame, frame) == 0
                         ? expected
                         : reference.find(frame);
        if (pos == std::string::npos || frame.find_first_not_of('\0') == std::string::npos)
            continue; // silence, or a frame decoded without its predecessors
        ++c.found;
        if (last_pos != std::string::npos && pos > expected)
            c.lost += static_cast<int>((pos - expected) / kFrame);
        last_i = i;
        last_pos = pos;
    }
    return c;
}

TEST(Icecast, ALiveCaptureLosesNoFrameAndShowsTheTitlesInOrder)
{
    for (const char *program : {"icecast2", "ffmpeg"})
        if (!installed(program))
            GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh installs it)";
    const passwd *ice_user = getpwnam("icecast2");
    if (geteuid() == 0 && ice_user == nullptr)
        GTEST_SKIP() << "icecast2 refuses to run as root and there is no icecast2 user to run it as";

    const fs::path dir = fs::temp_directory_path() / ("sonvox-icecast-" + std::to_string(getpid()));
    fs::create_directories(dir / "log");
    const int port = free_port();
    std::ofstream(dir / "icecast.xml")
        << "<icecast><limits><clients>5</clients><sources>1</sources><burst-on-connect>1</burst-on-connect>"
           "<burst-size>65535</burst-size><source-timeout>10</source-timeout></limits>"
           "<authentication><source-password>hackme</source-password><admin-user>admin</admin-user>"
           "<admin-password>hackme</admin-password></authentication><hostname>127.0.0.1</hostname>"
           "<listen-socket><port>"
        << port
        << "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
           "<paths><basedir>/usr/share/icecast2</basedir><logdir>"
        << (dir / "log").string() << "</logdir><webroot>/usr/share/icecast2/web</webroot>"
        << "<adminroot>/usr/share/icecast2/admin</adminroot></paths>"
           "<logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging></icecast>";
    if (geteuid() == 0)
        for (const auto &p : {dir, dir / "log", dir / "icecast.xml"})
            chown(p.c_str(), ice_user->pw_uid, ice_user->pw_gid);

    // 8 s of stereo noise at 128 kbit/s, and its decode from disk.
    const fs::path source = dir / "source.mp3";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -filter_complex "
                           "'anoisesrc=d=8:c=pink:seed=7:a=0.3[a];anoisesrc=d=8:c=brown:seed=9:a=0.3[b];"
                           "[a][b]amerge=inputs=2[o]' -map '[o]' -ar 44100 -c:a libmp3lame -b:a 128k '"
                           + source.string() + "'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("'" SONVOX_PLAY "' -q --no-gapless -o wav:'" + (dir / "disk.wav").string() + "' '"
                           + source.string() + "'")
                              .c_str()),
              0);

    std::vector<std::string> server = {"icecast2", "-c", (dir / "icecast.xml").string()};
    if (geteuid() == 0)
        server.insert(server.begin(), {"runuser", "-u", "icecast2", "--"});
    Process icecast(server, dir / "icecast.out");
    for (int i = 0; i < 100 && http_status(port, "/").empty(); ++i)
        std::this_thread::sleep_for(50ms);
    const std::string url = "icy://127.0.0.1:" + std::to_string(port) + "/live";
    Process feed({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-i", source.string(), "-c", "copy",
                  "-content_type", "audio/mpeg", "-f", "mp3",
                  "icecast://source:hackme@127.0.0.1:" + std::to_string(port) + "/live"},
                 dir / "ffmpeg.out");
    bool live = false;
    for (int i = 0; i < 100 && !live; ++i) {
        live = http_status(port, "/live").find(" 200 ") != std::string::npos;
        if (!live)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(live) << slurp(dir / "icecast.out") << slurp(dir / "ffmpeg.out") << slurp(dir / "log/error.log");
    const auto set_title = [&](const std::string &encoded) {
        http_status(port, "/admin/metadata?mount=/live&mode=updinfo&song=" + encoded, "YWRtaW46aGFja21l");
    };
    set_title("First");

    Process play({SONVOX_PLAY, "-D", "NETWORK.HTTP.RECONNECT-TRIES=0", "-o", "wav:" + (dir / "capture.wav").string(),
                  url},
                 dir / "play.txt");
    std::this_thread::sleep_for(2s);
    set_title("Rock%3B%20Roll%20-%20Don%27t%20Stop"); // Rock; Roll - Don't Stop
    std::this_thread::sleep_for(2s);
    set_title("Third");
    // The source ends after its 8 s; the server then closes the stream.
    int status = -1;
    for (int i = 0; i < 300 && waitpid(play.pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(50ms);
    const bool ended = WIFEXITED(status);
    if (ended)
        play.pid = -1;
    const std::string said = slurp(dir / "play.txt");
    ASSERT_TRUE(ended) << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("socket closed: the server closed the live stream"), std::string::npos) << said;
    const size_t first = said.find("Title:    'First'"), second = said.find("Title:    'Rock; Roll - Don't Stop'"),
                 third = said.find("Title:    'Third'");
    ASSERT_NE(first, std::string::npos) << said;
    ASSERT_NE(second, std::string::npos) << said;
    ASSERT_NE(third, std::string::npos) << said;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);

    const FrameCount c = count_frames(slurp(dir / "disk.wav").substr(44), slurp(dir / "capture.wav").substr(44));
    EXPECT_GT(c.found, 150) << c.frames << " frames captured";
    EXPECT_GE(c.found, c.frames - 2); // at most the first frames, decoded without the ones before
    EXPECT_EQ(c.lost, 0);
    std::printf("captured %d frames, %d found in the source's decode, %d lost\n", c.frames, c.found, c.lost);
    feed.stop();
    icecast.stop();
    fs::remove_all(dir);
}

} // namespace
