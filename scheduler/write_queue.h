#pragma once
// The bell core's writes to the database, kept in order. A write that the database refuses
// (disk full, read-only, locked) stays at the head of the queue with everything after it, and
// the queue is tried again later; nothing is dropped and nothing overtakes. The core never
// waits on it: each attempt costs at most the connection's busy timeout.
//
// The first refusal is told once (onFailing), and the return to normal once (onRecovered).
// A write the database can never run (a table missing: DbError::transient() false) would
// hold every later write for ever; it is logged and dropped instead.
//
// Thread ownership: used on the bell core's thread only.

#include <QString>

#include <deque>
#include <functional>

class WriteQueue
{
public:
    // One write; throws (DbError) when the database refuses it. Runs again after a refusal,
    // so it must do all of its work or none (one statement or one transaction).
    using Write = std::function<void()>;

    // Queues a write and, unless the database is refusing, tries the queued writes in order.
    void push(const QString &what, Write write);
    // Tries the queued writes in order, stopping at the first refusal. True when none is left.
    bool flush();

    int pending() const { return int(queue_.size()); }
    bool failing() const { return failing_; }
    // Why the head of the queue was refused, while failing(): the database's text, and as
    // the user reads it.
    const QString &lastError() const { return lastError_; }
    const QString &lastErrorText() const { return lastErrorText_; }

    // Told when a write is first refused after writes went through: what, and why (the
    // database's text and the user's).
    std::function<void(const QString &what, const QString &error, const QString &userText)> onFailing;
    // Told when the queue has emptied again after a refusal: how many writes waited.
    std::function<void(int written)> onRecovered;

private:
    struct Item
    {
        QString what;
        Write write;
    };
    std::deque<Item> queue_;
    bool failing_ = false;
    int writtenWhileFailing_ = 0;
    QString lastError_;
    QString lastErrorText_;
};
