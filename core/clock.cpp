#include "core/clock.h"

#include <atomic>

namespace {

class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

SystemClock systemClock;
// Read on every thread that asks the time (the window's, the bell core's).
std::atomic<Clock *> installed{nullptr};

} // namespace

Clock &appClock()
{
    Clock *clock = installed.load();
    return clock ? *clock : systemClock;
}

void setAppClock(Clock *clock)
{
    installed = clock;
}
