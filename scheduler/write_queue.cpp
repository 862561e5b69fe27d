/*
 * Runs queued writes in order, holding the head and everything behind it while the database
 * refuses, and reporting the first refusal and the recovery once each.
 */
#include "scheduler/write_queue.h"

#include "core/logging.h"
#include "db/statement.h"

#include <exception>

void WriteQueue::push(const QString &what, Write write)
{
    queue_.push_back({what, std::move(write)});
    // While the database refuses, new writes only join the queue: the retry tries the head
    // once, instead of every new write paying another wait on a lock.
    if (!failing_)
        flush();
}

bool WriteQueue::flush()
{
    // Stores the error on every refusal, but calls onFailing and resets the count of writes that
    // went through only on the first one.
    auto refused = [this](const QString &what, const QString &error, const QString &userText) {
        lastError_ = error;
        lastErrorText_ = userText;
        if (!failing_) {
            failing_ = true;
            writtenWhileFailing_ = 0;
            if (onFailing)
                onFailing(what, lastError_, lastErrorText_);
        }
        return false;
    };
    while (!queue_.empty()) {
        Item &head = queue_.front();
        try {
            head.write();
        } catch (const DbError &e) {
            // A transient refusal keeps the head for the next flush; a permanent one drops it so
            // later writes can proceed.
            if (e.transient())
                return refused(head.what, e.text(), e.userText());
            qCWarning(lcScheduler).noquote()
                << QStringLiteral("not written, the database cannot take it: %1: %2").arg(head.what, e.text());
            queue_.pop_front();
            continue;
        } catch (const std::exception &e) {
            return refused(head.what, QString::fromUtf8(e.what()), QString::fromUtf8(e.what()));
        }
        queue_.pop_front();
        if (failing_)
            ++writtenWhileFailing_;
    }
    // Reached only once the queue is empty; dropped writes are not counted in the number passed to
    // onRecovered.
    if (failing_) {
        failing_ = false;
        lastError_.clear();
        lastErrorText_.clear();
        if (onRecovered)
            onRecovered(writtenWhileFailing_);
    }
    return true;
}
