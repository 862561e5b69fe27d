#pragma once
// A TCP proxy on loopback for tests: forwards every connection it accepts to a target port,
// until hang() makes it stop forwarding in both directions while keeping every connection
// open. To the client that is a server that stopped answering (a stopped process, a cable
// pulled between two switches): its data is still acknowledged by the kernel, so TCP alone
// notices nothing. resume() forwards again.

#include <atomic>
#include <memory>
#include <thread>

class HangingProxy
{
public:
    explicit HangingProxy(int targetPort);
    ~HangingProxy();
    HangingProxy(const HangingProxy &) = delete;
    HangingProxy &operator=(const HangingProxy &) = delete;

    // The port clients connect to (chosen by the kernel); 0 when listening failed.
    int port() const { return port_; }
    void hang() { hung_ = true; }
    void resume() { hung_ = false; }

private:
    void run();

    int target_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> hung_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
