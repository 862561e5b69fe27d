#include "scheduler/write_queue.h"

#include "core/logging.h"
#include "db/query.h"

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
    while (!queue_.empty()) {
        Item &head = queue_.front();
        try {
            head.write();
        } catch (const DbError &e) {
            if (!e.transient()) {
                qCWarning(lcScheduler).noquote()
                    << QStringLiteral("not written, the database cannot take it: %1: %2").arg(head.what, e.text());
                queue_.pop_front();
                continue;
            }
            lastError_ = e.text();
            if (!failing_) {
                failing_ = true;
                writtenWhileFailing_ = 0;
                if (onFailing)
                    onFailing(head.what, lastError_);
            }
            return false;
        } catch (const std::exception &e) {
            lastError_ = QString::fromUtf8(e.what());
            if (!failing_) {
                failing_ = true;
                writtenWhileFailing_ = 0;
                if (onFailing)
                    onFailing(head.what, lastError_);
            }
            return false;
        }
        queue_.pop_front();
        if (failing_)
            ++writtenWhileFailing_;
    }
    if (failing_) {
        failing_ = false;
        lastError_.clear();
        if (onRecovered)
            onRecovered(writtenWhileFailing_);
    }
    return true;
}
