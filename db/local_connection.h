#pragma once
// A connection of its own to the local database file, for a thread other than the window's:
// SQLite connections may only be used on the thread that opened them. Lock waits are bounded
// by the busy timeout, so a lock held by another connection or process costs a bounded delay
// and then an error, never an open-ended wait.
//
// Thread ownership: made, opened, used and closed on one thread.

#include <QString>

class LocalConnection
{
public:
    // `purpose` names the connection in Qt's registry ("bellcore" -> "bellcore-3").
    explicit LocalConnection(const QString &purpose);
    ~LocalConnection();
    LocalConnection(const LocalConnection &) = delete;
    LocalConnection &operator=(const LocalConnection &) = delete;

    // Opens an existing database file (never creates one), read-only when asked. False with
    // the reason otherwise.
    bool open(const QString &path, int busyTimeoutMs, QString *error = nullptr, bool readOnly = false);
    void close();
    bool isOpen() const;
    const QString &name() const { return name_; }

private:
    QString name_;
};
