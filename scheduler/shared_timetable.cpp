/*
 * Turns the player's settings into an optional shared timetable server and reports which copy of
 * the timetables a resolution will use. serverFromSettings builds the server. refreshSharedTables
 * copies the server's tables into the local database before a resolution, and falls back to
 * mirrorSource when the server is down or the copy fails. databaseDescription and
 * mirrorDescription give status text, and the mirror's age always comes from readMirrorStamp on
 * the database path.
 */
#include "scheduler/shared_timetable.h"

#include "core/logging.h"
#include "core/settings.h"
#include "db/dbhouse.h"

std::unique_ptr<SharedServer> serverFromSettings(const TGlobal &settings)
{
    // Any type other than "pgsql" means the local file only; the comparison trims and ignores
    // case, so " PgSQL " still matches.
    if (settings.strdbtype.trimmed().compare(QStringLiteral("pgsql"), Qt::CaseInsensitive) != 0)
        return nullptr;
    ServerConfig c;
    c.host = settings.strdbhost.trimmed();
    bool ok = false;
    // A port that is empty or not a number, such as "54x", becomes 0 instead of failing, and the
    // server is still created.
    c.port = settings.strdbport.trimmed().toInt(&ok);
    if (!ok)
        c.port = 0;
    c.database = settings.strdbname.trimmed();
    c.user = settings.strdbuser.trimmed();
    c.passwordFile = settings.strdbpassfile.trimmed();
    return std::make_unique<SharedServer>(c);
}

TimetableSource mirrorSource(const Tdbhouse &db, const QDateTime &now, const QString &why)
{
    TimetableSource source;
    const MirrorStamp stamp = readMirrorStamp(db.path());
    if (stamp.at.isValid()) {
        source.kind = TimetableSource::Kind::mirror;
        source.mirrorAt = stamp.at;
        source.notice = QStringLiteral("使用本地备份的时间表（服务器无法连接），备份于%1（%2前）")
                            .arg(stamp.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), mirrorAgeText(stamp.at, now));
    } else {
        source.kind = TimetableSource::Kind::noMirror;
        source.notice = QStringLiteral("时间表服务器无法连接，本机还没有时间表的备份，今天没有节目可播放！");
    }
    if (const SharedServer *server = db.server())
        qCWarning(lcScheduler).noquote() << QStringLiteral("%1; server %2: %3")
                                                .arg(source.notice, server->config().describe(), why);
    return source;
}

TimetableSource refreshSharedTables(Tdbhouse &db, const QDateTime &now)
{
    TimetableSource source;
    SharedServer *server = db.server();
    // Without a server the default localFile kind with an empty notice is returned.
    if (!server)
        return source;
    // The server's last error is taken before trying, so a server that is already down still
    // reports why; copyInto may overwrite it with a newer reason.
    QString why = server->lastError();
    // isUp is checked first, so a server that is down is never asked to copy; on success the copy
    // in use dates from now.
    if (server->isUp() && server->copyInto(db, now, &why)) {
        source.kind = TimetableSource::Kind::server;
        source.mirrorAt = now;
        return source;
    }
    return mirrorSource(db, now, why);
}

QString databaseDescription(const Tdbhouse &db)
{
    if (const SharedServer *server = db.server())
        return QStringLiteral("PostgreSQL 服务器 %1").arg(server->config().describe());
    return QStringLiteral("本地文件 %1").arg(db.path());
}

QString mirrorDescription(const Tdbhouse &db, const QDateTime &now)
{
    // Without a server there is no mirror line at all, not even the "none" text.
    if (!db.server())
        return {};
    const MirrorStamp stamp = readMirrorStamp(db.path());
    if (!stamp.at.isValid())
        return QStringLiteral("本地备份：没有");
    return QStringLiteral("本地备份：%1（%2前，来自 %3）")
        .arg(stamp.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), mirrorAgeText(stamp.at, now), stamp.source);
}
