/*
 * Copies this player's status and new rows of its local log to the shared timetable server. Each
 * timer tick runs `syncNow`, which takes a status snapshot on this object's thread and posts a job
 * to the server's thread. That job upserts the status and asks which local row was sent last. It
 * then reads the newer rows through its own local connection and inserts them in one transaction.
 * The completion callback runs back on this object. It clears `busy_`, logs the outcome and emits
 * `synced`. `busy_` keeps at most one job in flight.
 */
#include "web/site_sync.h"

#include "core/logging.h"
#include "db/local_connection.h"
#include "db/shared_server.h"
#include "db/sql_catalogue.h"
#include "web/core_view.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

SiteSync::SiteSync(SharedServer &server, QString localDatabasePath, std::function<PlayerStatus()> status, int intervalMs,
                   QObject *parent)
    : QObject(parent),
      server_(server),
      localDatabasePath_(std::move(localDatabasePath)),
      status_(std::move(status))
{
    timer_.setInterval(intervalMs);
    // Only the interval and the handler are set here; ticks do nothing until the timer is running.
    connect(&timer_, &QTimer::timeout, this, &SiteSync::syncNow);
}

QString SiteSync::playerName(const QString &setting)
{
    const QString name = setting.trimmed();
    // A blank setting falls back to the host name, so the name is never empty unless the host name
    // is.
    return name.isEmpty() ? QHostInfo::localHostName() : name;
}

QString SiteSync::machineAddress()
{
    // Returns the first non-loopback IPv4 address in the order Qt lists them; empty when there is
    // none.
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol)
            return a.toString();
    }
    return {};
}

void SiteSync::syncNow()
{
    // Skips the tick when a job is still out or the server is down, so jobs never pile up.
    if (busy_ || !server_.isUp())
        return;
    busy_ = true;
    // The status callback runs here, on this object's thread. The job receives only copies, so it
    // never touches `this`.
    const PlayerStatus s = status_();
    const QString localPath = localDatabasePath_;
    struct Outcome
    {
        int sent = 0;
        QString error;
    };
    // Both lambdas share `outcome`: the job fills it on the server thread, and the callback reads
    // it after the job is done.
    auto outcome = std::make_shared<Outcome>();
    server_.postJob(
        [s, localPath, outcome](const QString &connection) {
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            QSqlQuery q(db);
            // Records the step and the driver's error text. Since both are void, `return
            // fail(...)` ends the job in one statement.
            auto fail = [&](const QString &what, const QSqlError &e) {
                outcome->error = QStringLiteral("%1: %2").arg(what, e.text().trimmed());
            };
            q.prepare(Sql::Server::upsertPlayer);
            q.bindValue(QStringLiteral(":name"), s.name);
            q.bindValue(QStringLiteral(":address"), s.address);
            q.bindValue(QStringLiteral(":version"), s.version);
            q.bindValue(QStringLiteral(":playing"), s.playing);
            // The problem text is cut to 500 characters before it is sent.
            q.bindValue(QStringLiteral(":problem"), s.problem.left(500));
            q.bindValue(QStringLiteral(":mirror"), s.mirror);
            q.bindValue(QStringLiteral(":clock"), s.clock);
            if (!q.exec())
                return fail(QStringLiteral("status"), q.lastError());
            q.prepare(Sql::Server::selectLastSent);
            q.bindValue(QStringLiteral(":player"), s.name);
            if (!q.exec() || !q.next())
                return fail(QStringLiteral("last row sent"), q.lastError());
            const int last = q.value(0).toInt();
            // Releases the result set before `q` is prepared again for the inserts.
            q.finish();

            // The rows the server has not got, read through a connection of this thread's own.
            QList<QVariantList> rows;
            {
                LocalConnection local(QStringLiteral("site-sync"));
                QString why;
                if (!local.open(localPath, 2000, &why, true)) {
                    outcome->error = QStringLiteral("local log: %1").arg(why);
                    return;
                }
                QSqlQuery l(QSqlDatabase::database(local.name(), false));
                l.prepare(Sql::selectAsRunAfter);
                l.bindValue(QStringLiteral(":iid"), last);
                if (!l.exec())
                    return fail(QStringLiteral("local log"), l.lastError());
                while (l.next()) {
                    QVariantList row;
                    // Ten columns per row, in the same order as `names` below.
                    for (int c = 0; c < 10; ++c)
                        row.append(l.value(c));
                    rows.append(row);
                }
            }
            // With no new rows the job ends with `sent` at 0 and no error.
            if (rows.isEmpty())
                return;
            // All rows of this run go in one transaction. A failed insert rolls back, and no row
            // of this batch stays on the server.
            if (!db.transaction())
                return fail(QStringLiteral("begin"), db.lastError());
            q.prepare(Sql::Server::insertSiteRow);
            static const char *const names[] = {":local_iid", ":rq", ":sj", ":sjmc", ":jmmc", ":kssj",
                                                ":sjlx",      ":bfnr", ":xms", ":yy"};
            for (const QVariantList &row : rows) {
                // The player name is bound again for each row, alongside the ten copied columns.
                q.bindValue(QStringLiteral(":player"), s.name);
                for (int c = 0; c < 10; ++c)
                    q.bindValue(QString::fromLatin1(names[c]), row.at(c));
                if (!q.exec()) {
                    fail(QStringLiteral("site log"), q.lastError());
                    db.rollback();
                    return;
                }
            }
            if (!db.commit())
                return fail(QStringLiteral("commit"), db.lastError());
            outcome->sent = int(rows.size());
        },
        this,
        [this, outcome](bool finished) {
            busy_ = false;
            // `finished` is false when the server gave no answer in time. That case is reported as
            // an error even though the job may have set none.
            const QString error = finished ? outcome->error : QStringLiteral("the server did not answer in time");
            if (!error.isEmpty())
                qCInfo(lcWeb).noquote() << QStringLiteral("site status not written (rows wait in the local log): %1").arg(error);
            else if (outcome->sent > 0)
                qCInfo(lcWeb).noquote() << QStringLiteral("site log: %1 rows copied to the timetable server").arg(outcome->sent);
            // Emitted on every completion, success or not. `sent` stays 0 unless the commit
            // succeeded.
            Q_EMIT synced(outcome->sent, error);
        });
}

// Builds the snapshot `SiteSync` sends from the core view, the local mirror stamp and the time
// passed in.
PlayerStatus playerStatus(const QString &name, const QString &version, const CoreView &core,
                          const QString &localDatabasePath, const QDateTime &now)
{
    PlayerStatus s;
    s.name = name;
    s.address = SiteSync::machineAddress();
    s.version = version;
    // `playing` stays empty when nothing runs. Otherwise it holds the programme name with its
    // start and end times.
    if (const TodayEntry *e = core.running())
        s.playing = QStringLiteral("%1（%2–%3）").arg(e->jmmc, e->kssj, e->jssj);
    const AsRunRecord &p = core.lastProblem();
    // An invalid time means no problem was logged, and `problem` stays empty. A row without a
    // programme name shows its event instead.
    if (p.at.isValid())
        s.problem = QStringLiteral("%1 %2：%3").arg(p.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                                   p.jmmc.isEmpty() ? p.event : p.jmmc, p.reason);
    const MirrorStamp stamp = readMirrorStamp(localDatabasePath);
    // Empty when the local database holds no valid mirror stamp.
    s.mirror = stamp.at.isValid() ? mirrorAgeText(stamp.at, now) : QString();
    s.clock = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return s;
}
