#pragma once
// The web console's sessions and its limit on failed logins, both in memory (a restart of the
// program asks everyone to log in again).
//
// A session is a random identifier (the cookie) with the user, the address it logged in from
// and a CSRF token the pages send back in X-CSRF-Token; it ends after kIdleMs without a
// request, or at logout. Failed logins are counted per address over the last minute: the
// limiter refuses an address that failed kMaxFailures times within kWindowMs.
//
// Times are milliseconds of a steady clock handed in by the caller.
//
// Thread ownership: the console's thread.

#include "db/user_store.h"

#include <QHash>
#include <QList>
#include <QString>

struct WebSession
{
    QString id;   // the cookie's value
    QString csrf; // the token changing requests carry
    QString user;
    UserRole role = UserRole::view;
    QString address;
    qint64 lastSeenMs = 0;
};

class SessionTable
{
public:
    static constexpr qint64 kIdleMs = 8LL * 3600 * 1000;

    // A new session for `user`.
    const WebSession &open(const QString &user, UserRole role, const QString &address, qint64 nowMs);
    // The session of a cookie value, seen now; null when none or expired (then forgotten).
    WebSession *touch(const QString &id, qint64 nowMs);
    void close(const QString &id);
    // Ends every session of a user (removed, or the role changed).
    void closeUser(const QString &user);
    int size() const { return int(sessions_.size()); }

private:
    void sweep(qint64 nowMs);
    QHash<QString, WebSession> sessions_;
    qint64 lastSweepMs_ = 0;
};

class LoginLimiter
{
public:
    static constexpr int kMaxFailures = 5;
    static constexpr qint64 kWindowMs = 60 * 1000;

    // True when the address may try (fewer than kMaxFailures failures in the last minute).
    bool allowed(const QString &address, qint64 nowMs);
    void failed(const QString &address, qint64 nowMs);
    // Seconds until the address may try again (for Retry-After).
    int retryAfterSeconds(const QString &address, qint64 nowMs) const;

private:
    void forgetOld(const QString &address, qint64 nowMs);
    QHash<QString, QList<qint64>> failures_;
};
