/*
 * Runs a loopback TCP relay on its own thread. The constructor binds a listener on a port the
 * kernel picks and starts run(). run() accepts clients, opens a matching connection to the target
 * port for each one, and copies bytes between the two sockets of each pair. Each round it rebuilds
 * its poll set and reads the hang flag once; while hung it leaves the pair sockets out of the set,
 * so their data waits in kernel buffers. The destructor sets the stop flag and writes one byte to
 * a self-pipe so a blocked poll returns at once, then joins the thread before closing the listener
 * and the pipe.
 */
#include "support/hanging_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

HangingProxy::HangingProxy(int targetPort)
    : target_(targetPort)
{
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname then reads the chosen port back into
    // addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // If socket, bind, listen or getsockname fails, port_ stays 0 and no thread starts.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return;
    port_ = ntohs(addr.sin_port);
    // If only the pipe fails, port_ is already set, but no thread runs.
    if (::pipe(wake_) != 0)
        return;
    thread_ = std::thread([this] { run(); });
}

HangingProxy::~HangingProxy()
{
    // Stop is set before the wake byte, so the poll that the byte wakes already sees it. The byte
    // is never read, which does not matter because the loop ends.
    stop_ = true;
    if (wake_[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
}

void HangingProxy::run()
{
    struct Pair
    {
        int client;
        int server;
    };
    std::vector<Pair> pairs;
    char buffer[16384];
    while (!stop_) {
        // Index 0 is the listener and 1 the wake pipe. From index 2 on, each pair adds its client
        // and then its server, so fd i belongs to pair (i - 2) / 2.
        std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // hang() does not wake poll, so a change takes effect when the current poll returns,
        // within about 100 ms.
        const bool forwarding = !hung_;
        if (forwarding) {
            for (const Pair &p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
        }
        if (::poll(fds.data(), fds.size(), 100) < 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client >= 0) {
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in addr{};
                addr.sin_family = AF_INET;
                addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                addr.sin_port = htons(uint16_t(target_));
                // The connect blocks. When the target refuses, the client is closed at once
                // instead of being kept waiting.
                if (::connect(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
                    pairs.push_back({client, server});
                } else {
                    ::close(server);
                    ::close(client);
                }
            }
        }
        if (!forwarding)
            continue;
        std::vector<bool> closed(pairs.size(), false);
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // For example, i = 5 gives k = 1, the server socket of the second pair.
            const size_t k = (i - 2) / 2;
            const Pair &p = pairs[k];
            const int from = fds[i].fd;
            const int to = from == p.client ? p.server : p.client;
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            // read returns 0 at end of stream, which is also what follows POLLHUP.
            if (n <= 0) {
                closed[k] = true; // either side gone: the pair goes
                continue;
            }
            for (ssize_t sent = 0; sent < n;) {
                const ssize_t w = ::write(to, buffer + sent, size_t(n - sent));
                // A failed write drops the rest of this chunk but keeps the pair.
                if (w <= 0)
                    break;
                sent += w;
            }
        }
        // Walks backwards, so erasing a pair never shifts an index that is still to be checked
        // against closed.
        for (size_t k = pairs.size(); k-- > 0;) {
            if (!closed[k])
                continue;
            ::close(pairs[k].client);
            ::close(pairs[k].server);
            pairs.erase(pairs.begin() + long(k));
        }
    }
    // Pairs still open at stop are closed here, because the destructor closes only the listener
    // and the pipe.
    for (const Pair &p : pairs) {
        ::close(p.client);
        ::close(p.server);
    }
}
