#pragma once
// The one connection to the timetable server, on a thread of its own. Every statement to the
// server runs there, never on the window's or the bell core's thread, and each has a deadline:
// a server that stops answering while its connection stays open (a stopped process, a cable
// pulled between two switches, a proxy that hangs) is cut off when the deadline passes and
// counts as lost, instead of holding its caller until TCP gives up a quarter of an hour later.
// The connection also asks the server to end any statement after the same time and TCP to
// notice a dead peer.
//
// Thread ownership: the link's QSqlDatabase connection is made, used and closed on the link's
// thread only; jobs run there one after another. runAndWait() and post() may be called from any
// thread; abortCurrent() too. A caller that waits on the window's thread keeps its event loop
// turning (painting, timers, queued calls such as a bell's start) but not its user input.

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

class ServerLink
{
public:
    // A job: runs on the link's thread with the name of its connection there.
    using Job = std::function<void(const QString &connectionName)>;

    ServerLink();
    // Cuts off a statement in progress and ends the thread.
    ~ServerLink();
    ServerLink(const ServerLink &) = delete;
    ServerLink &operator=(const ServerLink &) = delete;

    // The connection's name on the link's thread (jobs add and remove it there).
    const QString &connectionName() const { return connectionName_; }

    // Runs the job on the link's thread and waits for it at most `timeoutMs`. False when it
    // did not finish in time: the statement in progress was cut off (the job then ends with
    // the connection's error). A job must keep what it hands back in state it shares by value
    // (it may end after its caller stopped waiting).
    bool runAndWait(Job job, int timeoutMs);
    // Runs the job on the link's thread; `done(finished)` is called on `context`'s thread when
    // it finished (true) or its deadline passed and it was cut off (false). Nothing is called
    // when `context` is gone.
    void post(Job job, int timeoutMs, QObject *context, std::function<void(bool finished)> done);

    // Cuts off the statement in progress: its socket is shut down, so the server's client
    // library returns at once with an error. The connection must then be opened again.
    void abortCurrent();

    // Notes the socket of the connection (after it opened) so abortCurrent() can reach it; -1
    // when it closes. Called by jobs on the link's thread.
    void setSocket(int fd) { socket_.store(fd); }
    // The socket of an open QPSQL connection; -1 when there is none.
    static int socketOf(const QString &connectionName);

private:
    struct Pending;
    void start(const std::shared_ptr<Pending> &pending);

    QThread *thread_;
    QObject *worker_; // lives on the link's thread
    QString connectionName_;
    std::atomic<int> socket_{-1};
};

// Milliseconds after which a statement to the timetable server counts as not answered: the
// server is then taken as lost (the mirror serves, changes are refused).
inline constexpr int kServerStatementTimeoutMs = 8000;
