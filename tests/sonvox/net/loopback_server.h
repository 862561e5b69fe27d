// A loopback TCP server for the network tests, whose connections a test's handler
// serves on the server's own thread, and the helpers those handlers use.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

inline bool send_all(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
inline bool send_all(int fd, const std::string &s)
{
    return send_all(fd, s.data(), s.size());
}

// A socket of `type` bound to 127.0.0.1 on a port the kernel chooses; its address in *a.
inline int loopback_socket(int type, sockaddr_in *a)
{
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    *a = sockaddr_in{};
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(a), sizeof *a);
    socklen_t len = sizeof *a;
    getsockname(fd, reinterpret_cast<sockaddr *>(a), &len);
    return fd;
}

// Reads a request or command up to and with `end` (at most 64 KiB, 10 s).
inline std::string read_until(int fd, const std::string &end = "\r\n\r\n")
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (text.size() < 65536 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c;
        if (recv(fd, &c, 1, 0) != 1)
            break;
        text += c;
        if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0)
            break;
    }
    return text;
}

// A TCP server on 127.0.0.1 or ::1 on a port the kernel chooses. Connections are served
// one after another by the handler, on the server's thread; the connection is closed when
// the handler returns. A handler that waits uses pause(), which ends early at stop.
class LoopbackServer
{
public:
    using Handler = std::function<void(int fd, LoopbackServer &server)>;

    explicit LoopbackServer(Handler handler, bool ipv6 = false)
        : handler_(std::move(handler))
    {
        listen_fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_addr = in6addr_loopback;
            bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
            socklen_t len = sizeof a;
            getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len);
            port_ = ntohs(a.sin6_port);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(listen_fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
            socklen_t len = sizeof a;
            getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
        listen(listen_fd_, 8);
        host_ = ipv6 ? "[::1]" : "127.0.0.1";
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackServer()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        thread_.join();
        close(listen_fd_);
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return port_; }
    std::string url(const std::string &scheme, const std::string &path = "/") const
    {
        return scheme + "://" + host_ + ":" + std::to_string(port_) + path;
    }
    int connections() const { return connections_.load(); }

    // Waits ms milliseconds; false when the server is stopping.
    bool pause(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return !cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    }
    bool stopping()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    }

private:
    void run()
    {
        while (!stopping()) {
            pollfd p{listen_fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++connections_;
            handler_(fd, *this);
            close(fd);
        }
    }

    Handler handler_;
    int listen_fd_ = -1, port_ = 0;
    std::string host_;
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::thread thread_;
};

// Bytes 0, 1, 2, ... of a test stream: any loss, repeat or shift shows.
inline std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    return v;
}

// `body` in the chunked transfer coding: chunks of the given sizes (the last size repeated
// as often as needed), each after its size line, then the last chunk, `trailer` and the
// empty line. Odd-numbered size lines are written in upper-case hex.
inline std::string chunked_body(const std::string &body, const std::vector<size_t> &sizes,
                                const std::string &extension = "", const std::string &trailer = "",
                                const std::string &eol = "\r\n")
{
    std::string out;
    size_t at = 0;
    for (size_t i = 0; at < body.size(); i++) {
        const size_t n = std::min(sizes[std::min(i, sizes.size() - 1)], body.size() - at);
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, i % 2 ? "%zX" : "%zx", n);
        out += size_line + extension + eol + body.substr(at, n) + eol;
        at += n;
    }
    return out + "0" + extension + eol + trailer + eol;
}

// `audio` as an ICY server sends it: after every `metaint` bytes a length byte and the
// metadata block (zero-padded to 16 bytes); `meta(block)` gives block number `block`'s
// text ("" for an empty block). A last piece shorter than `metaint` gets no block.
template <typename Meta>
std::string with_icy_metadata(const std::string &audio, size_t metaint, Meta meta)
{
    std::string out;
    int block = 0;
    for (size_t at = 0; at < audio.size(); at += metaint, block++) {
        const size_t n = std::min(metaint, audio.size() - at);
        out.append(audio, at, n);
        if (n < metaint)
            break;
        std::string text = meta(block);
        text.resize((text.size() + 15) / 16 * 16, '\0');
        out += static_cast<char>(text.size() / 16);
        out += text;
    }
    return out;
}

} // namespace nettest
