#pragma once
// The site view's writing side: when players share a timetable server, each one writes its
// status there once a minute (name, address, version, what plays, the last problem, the age of
// its mirror, its clock) and copies the rows of its own as-run log that the server does not
// have yet. The local log is the queue: while the server is gone nothing is lost, and the next
// copy after its return sends what waited, in order, each row once.
//
// Thread ownership: made and used on the window's thread; the statements run on the server
// link's thread (SharedServer::postJob), never on the window's or the bell core's.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class BellCore;
class CoreView;
class SharedServer;

struct PlayerStatus
{
    QString name;
    QString address;
    QString version;
    QString playing;
    QString problem;
    QString mirror; // age of the mirror
    QString clock;  // this player's time "yyyy-MM-dd HH:mm:ss" when it wrote
};

class SiteSync : public QObject
{
    Q_OBJECT
public:
    // `status` is asked on the window's thread at each copy.
    SiteSync(SharedServer &server, QString localDatabasePath, std::function<PlayerStatus()> status,
             int intervalMs = 60000, QObject *parent = nullptr);

    // Copies now (also at each tick of the timer); does nothing while a copy is under way or
    // while the server counts as down.
    void syncNow();
    QTimer &timer() { return timer_; }

    // The player's name on the site: the settings' strplayer, else the machine's host name.
    static QString playerName(const QString &setting);
    // This machine's first address that is not loopback; empty when none.
    static QString machineAddress();

Q_SIGNALS:
    // A copy ended: rows sent, and why it failed (empty when it did not).
    void synced(int rowsSent, const QString &error);

private:
    SharedServer &server_;
    QString localDatabasePath_;
    std::function<PlayerStatus()> status_;
    QTimer timer_;
    bool busy_ = false;
};

// The status of this player from what its core told: for SiteSync.
PlayerStatus playerStatus(const QString &name, const QString &version, const CoreView &core,
                          const QString &localDatabasePath, const QDateTime &now);
