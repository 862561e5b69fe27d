/*
 * Keeps login sessions and failed-login counts in hash tables keyed by cookie value and by
 * address. `open` and `touch` first run `sweep`, which drops idle sessions at most once a minute.
 * `touch` also checks the one session it finds, because the sweep may be up to a minute behind.
 * The limiter prunes an address's failures older than the window before counting or adding to
 * them.
 */
#include "web/sessions.h"

#include "web/credentials.h"

const WebSession &SessionTable::open(const QString &user, UserRole role, const QString &address, qint64 nowMs)
{
    sweep(nowMs);
    WebSession s;
    s.id = randomToken();
    s.csrf = randomToken();
    s.user = user;
    s.role = role;
    s.address = address;
    s.lastSeenMs = nowMs;
    // `insert` returns an iterator to the stored copy; the reference points into `sessions_`.
    return *sessions_.insert(s.id, s);
}

WebSession *SessionTable::touch(const QString &id, qint64 nowMs)
{
    sweep(nowMs);
    auto it = sessions_.find(id);
    if (id.isEmpty() || it == sessions_.end())
        return nullptr;
    // The sweep may not have run for up to a minute, so expiry is checked again here. A session
    // idle just past `kIdleMs` is removed now, not merely refused.
    if (nowMs - it->lastSeenMs > kIdleMs) {
        sessions_.erase(it);
        return nullptr;
    }
    it->lastSeenMs = nowMs;
    return &*it;
}

void SessionTable::close(const QString &id)
{
    sessions_.remove(id);
}

void SessionTable::closeUser(const QString &user)
{
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = it->user == user ? sessions_.erase(it) : std::next(it);
}

void SessionTable::sweep(qint64 nowMs)
{
    // Expired sessions go once a minute, so the table does not grow with abandoned ones.
    if (nowMs - lastSweepMs_ < 60 * 1000)
        return;
    lastSweepMs_ = nowMs;
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = nowMs - it->lastSeenMs > kIdleMs ? sessions_.erase(it) : std::next(it);
}

void LoginLimiter::forgetOld(const QString &address, qint64 nowMs)
{
    auto it = failures_.find(address);
    if (it == failures_.end())
        return;
    // Failures exactly `kWindowMs` old no longer count. An address left with no failures is erased
    // so the hash does not keep it.
    it->removeIf([nowMs](qint64 t) { return nowMs - t >= kWindowMs; });
    if (it->isEmpty())
        failures_.erase(it);
}

bool LoginLimiter::allowed(const QString &address, qint64 nowMs)
{
    forgetOld(address, nowMs);
    // An unknown address reads as an empty list, 0 failures, so it is allowed.
    return failures_.value(address).size() < kMaxFailures;
}

void LoginLimiter::failed(const QString &address, qint64 nowMs)
{
    forgetOld(address, nowMs);
    // Times are appended in call order, so with a steady clock the list runs oldest first.
    failures_[address].append(nowMs);
}

int LoginLimiter::retryAfterSeconds(const QString &address, qint64 nowMs) const
{
    // Old failures are not pruned here; the list is read as `forgetOld` last left it.
    const QList<qint64> times = failures_.value(address);
    if (times.size() < kMaxFailures)
        return 0;
    // The oldest failure that still counts must leave the window.
    const qint64 oldest = times.at(times.size() - kMaxFailures);
    // Rounds up to whole seconds. Five failures at 0, 10, 20, 30 and 40 s, read at 45.5 s: oldest
    // is 0, and (0 + 60000 − 45500 + 999) / 1000 = 15.
    return int((oldest + kWindowMs - nowMs + 999) / 1000);
}
