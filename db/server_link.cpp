/*
 * Runs jobs on a dedicated thread that owns the server connection and lets callers wait for them
 * with a deadline. Each job travels inside a Pending record shared by the caller and the worker.
 * start() queues it to the worker object, which runs it, records the socket it left, marks it done
 * and wakes the waiter. runAndWait() blocks, or turns the event loop, until the job is done or the
 * deadline passes; post() reports through a callback on a context object. When the deadline comes
 * first, abortCurrent() shuts down the recorded socket so the blocked client call returns with an
 * error.
 */
#include "db/server_link.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <libpq-fe.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>

namespace {
// Numbers each link so that every link registers its own connection name.
std::atomic<int> linkCounter{0};
} // namespace

struct ServerLink::Pending
{
    Job job;
    std::mutex mutex;
    std::condition_variable finished;
    // done is written and read only under mutex, and finished waits on it.
    bool done = false;
    bool running = false;
    // Set only for a caller turning the application's event loop; the worker then posts an empty
    // call to wake it.
    QThread *waiter = nullptr; // a thread with an event loop to wake when done
};

ServerLink::ServerLink()
    : thread_(new QThread),
      worker_(new QObject),
      connectionName_(QStringLiteral("chimecast-server-link-%1").arg(++linkCounter))
{
    thread_->setObjectName(QStringLiteral("timetable-server"));
    worker_->moveToThread(thread_);
    // The worker is deleted on its own thread once the thread's loop ends.
    QObject::connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

ServerLink::~ServerLink()
{
    // A job blocked on the server is cut off first, so the thread can reach the queued close and
    // end.
    abortCurrent();
    const QString name = connectionName_;
    // The connection goes on the thread it lives on.
    QMetaObject::invokeMethod(
        worker_,
        [name] {
            if (QSqlDatabase::contains(name)) {
                QSqlDatabase::database(name, false).close();
                QSqlDatabase::removeDatabase(name);
            }
        },
        Qt::QueuedConnection);
    thread_->quit();
    if (!thread_->wait(5000)) {
        // A job stuck where nothing reaches it (a name lookup, say): the thread is left to end
        // by itself rather than holding the program's exit.
        qCWarning(lcDb).noquote() << QStringLiteral("timetable server link: a job did not end, left behind");
        return;
    }
    delete thread_;
}

int ServerLink::socketOf(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return -1;
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen() || !db.driver())
        return -1;
    const QVariant handle = db.driver()->handle();
    // Only a libpq handle is read; any other driver gives -1, and abortCurrent then does nothing.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0)
        return -1;
    PGconn *conn = *static_cast<PGconn *const *>(handle.data());
    return conn ? PQsocket(conn) : -1;
}

void ServerLink::start(const std::shared_ptr<Pending> &pending)
{
    const QString name = connectionName_;
    QMetaObject::invokeMethod(
        worker_,
        [this, pending, name] {
            {
                const std::lock_guard<std::mutex> lock(pending->mutex);
                pending->running = true;
            }
            pending->job(name);
            // The socket a job left (a reconnect opens a new one).
            setSocket(socketOf(name));
            {
                const std::lock_guard<std::mutex> lock(pending->mutex);
                pending->done = true;
            }
            pending->finished.notify_all();
            // An empty queued call to the application object wakes processEvents, which is waiting
            // for more events, so the wait loop checks done again at once.
            if (pending->waiter)
                QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

bool ServerLink::runAndWait(Job job, int timeoutMs)
{
    auto pending = std::make_shared<Pending>();
    pending->job = std::move(job);
    // On the window's thread the wait must keep the event loop turning; any other thread blocks on
    // the condition variable.
    const bool onEventThread = QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    if (onEventThread)
        pending->waiter = QThread::currentThread();
    start(pending);
    QDeadlineTimer deadline(timeoutMs);
    auto isDone = [&] {
        const std::lock_guard<std::mutex> lock(pending->mutex);
        return pending->done;
    };
    if (onEventThread) {
        // The window keeps painting and serving timers and queued calls; the user's input
        // waits until the answer or the deadline.
        QTimer wake;
        // The timer exists only so processEvents returns by the deadline even when no other event
        // arrives.
        wake.setSingleShot(true);
        wake.start(timeoutMs);
        while (!isDone() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    } else {
        std::unique_lock<std::mutex> lock(pending->mutex);
        pending->finished.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(),
                                     [&] { return pending->done; });
    }
    if (isDone())
        return true;
    qCWarning(lcDb).noquote() << QStringLiteral("timetable server: no answer within %1 ms, statement cut off").arg(timeoutMs);
    // The job still runs to its end with the connection's error; Pending stays alive through the
    // worker's shared copy.
    abortCurrent();
    return false;
}

void ServerLink::post(Job job, int timeoutMs, QObject *context, std::function<void(bool)> done)
{
    auto pending = std::make_shared<Pending>();
    auto reported = std::make_shared<std::atomic<bool>>(false);
    QPointer<QObject> guard(context);
    // The atomic flag lets only the first of finish and timeout be reported, and nothing is
    // reported once the context is destroyed.
    auto report = [guard, done, reported](bool finished) {
        if (reported->exchange(true) || !guard)
            return;
        done(finished);
    };
    // Finished: told on the context's thread.
    pending->job = [job = std::move(job), guard, report](const QString &name) {
        job(name);
        // The report is queued to the context's thread; without a context no deadline is armed and
        // nothing is reported.
        if (guard)
            QMetaObject::invokeMethod(guard.data(), [report] { report(true); }, Qt::QueuedConnection);
    };
    start(pending);
    // Not finished by the deadline: cut off, and told so.
    if (context) {
        // The deadline timer fires on the context's thread and does nothing when the job has
        // already finished.
        QTimer::singleShot(timeoutMs, context, [this, pending, report, timeoutMs] {
            bool finished = false;
            {
                const std::lock_guard<std::mutex> lock(pending->mutex);
                finished = pending->done;
            }
            if (finished)
                return;
            qCWarning(lcDb).noquote()
                << QStringLiteral("timetable server: no answer within %1 ms, statement cut off").arg(timeoutMs);
            abortCurrent();
            report(false);
        });
    }
}

void ServerLink::abortCurrent()
{
    const int fd = socket_.load();
    // shutdown rather than close: libpq still owns the descriptor, but a blocked read on it
    // returns at once.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}
