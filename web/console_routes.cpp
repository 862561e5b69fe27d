// The web console's data routes: today, the as-run log, the timetables, the week, the song
// lists, the media folders and uploads, the manual overrides, the settings and the accounts.

#include "core/logging.h"
#include "core/settings.h"
#include "db/shared_server.h"
#include "db/sql_catalogue.h"
#include "db/statement.h"
#include "db/stores.h"
#include "player/media_length.h"
#include "scheduler/bell_core.h"
#include "scheduler/programme_check.h"
#include "web/credentials.h"
#include "web/web_console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStorageInfo>
#include <QUrlQuery>

namespace {

QByteArray json(const QJsonObject &o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// With no arguments the reply body is {"ok":true} with status 200; routes that create something
// pass their own object together with 201.
WebConsole::Reply ok(const QJsonObject &o = {{QStringLiteral("ok"), true}}, int status = 200)
{
    WebConsole::Reply r;
    r.status = status;
    r.body = json(o);
    return r;
}

// Any wjbz value other than "2", "3" and "4", including an empty one, counts as a file. The
// timetables route accepts the same four kind names when a programme is saved.
QString kindName(const QString &wjbz)
{
    if (wjbz == QLatin1String("2"))
        return QStringLiteral("songlist");
    if (wjbz == QLatin1String("3"))
        return QStringLiteral("folder");
    if (wjbz == QLatin1String("4"))
        return QStringLiteral("stream");
    return QStringLiteral("file");
}

// Used both for today's plan and for the timetable editor. done is simply the negation of
// waiting(), so it does not depend on the state text in bfzt.
QJsonObject entryJson(const TodayEntry &e)
{
    return {{QStringLiteral("iid"), e.iid},
            {QStringLiteral("timetable"), e.sjmc},
            {QStringLiteral("name"), e.jmmc},
            {QStringLiteral("start"), e.kssj},
            {QStringLiteral("end"), e.jssj},
            {QStringLiteral("path"), e.wjpath},
            {QStringLiteral("kind"), kindName(e.wjbz)},
            {QStringLiteral("mode"), e.bffs},
            {QStringLiteral("duration"), e.bfsc},
            {QStringLiteral("volume"), e.yldx},
            {QStringLiteral("state"), e.bfzt},
            {QStringLiteral("done"), !e.waiting()},
            {QStringLiteral("problem"), e.problem}};
}

QJsonObject recordJson(const AsRunRecord &r)
{
    // The timestamp is split into an ISO date and a 24-hour time, so a record at 19:05:03 gets
    // time "19:05:03".
    QJsonObject o{{QStringLiteral("date"), r.at.date().toString(Qt::ISODate)},
                  {QStringLiteral("time"), r.at.time().toString(QStringLiteral("HH:mm:ss"))},
                  {QStringLiteral("timetable"), r.sjmc},
                  {QStringLiteral("programme"), r.jmmc},
                  {QStringLiteral("start"), r.kssj},
                  {QStringLiteral("event"), r.event},
                  {QStringLiteral("content"), r.content},
                  {QStringLiteral("items"), r.items},
                  {QStringLiteral("reason"), r.reason}};
    // The row that ends a programme carries what went to the sound device.
    if (r.level) {
        // Besides the raw figures, sound carries the level's own text(), so a client can show it
        // without formatting the numbers itself.
        const RingLevel &l = *r.level;
        o.insert(QStringLiteral("level"), QJsonObject{{QStringLiteral("seconds"), l.seconds},
                                                      {QStringLiteral("peakDbfs"), l.peakDbfs},
                                                      {QStringLiteral("rmsDbfs"), l.rmsDbfs},
                                                      {QStringLiteral("underruns"), l.underruns},
                                                      {QStringLiteral("deviceError"), l.deviceError},
                                                      {QStringLiteral("failedAfter"), l.failedAfter}});
        o.insert(QStringLiteral("sound"), l.text());
    }
    return o;
}

// A player writes its status every minute; one quiet for longer is marked late.
constexpr int kSiteLateSeconds = 150;

// Accepts seconds or minutes precision: "07:30:15" parses on the first try, and "07:30" only on
// the second, becoming 07:30:00. Anything else yields an invalid QTime, which callers test with
// isValid().
QTime timeOfDay(const QString &text)
{
    QTime t = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
    if (!t.isValid())
        t = QTime::fromString(text, QStringLiteral("HH:mm"));
    return t;
}

// The settings the 设置 page shows and changes, as the window's tabs have them.
struct SettingField
{
    // name is the JSON key a client sends and receives. field points at the TGlobal member, so one
    // table drives both reading and writing in settingsRoute.
    const char *name;
    QString TGlobal::*field;
};
// Twenty entries. A setting not listed here can be neither read nor changed through the console,
// and a PUT that names it is refused.
const SettingField kSettings[] = {
    {"stroff", &TGlobal::stroff},           {"strofftime", &TGlobal::strofftime},
    {"strover", &TGlobal::strover},         {"strchecktime", &TGlobal::strchecktime},
    {"strposr2", &TGlobal::strposr2},       {"strvolue", &TGlobal::strvolue},
    {"strstart", &TGlobal::strstart},       {"strmin", &TGlobal::strmin},
    {"strdbtype", &TGlobal::strdbtype},     {"strdbhost", &TGlobal::strdbhost},
    {"strdbport", &TGlobal::strdbport},     {"strdbname", &TGlobal::strdbname},
    {"strdbuser", &TGlobal::strdbuser},     {"strdbpassfile", &TGlobal::strdbpassfile},
    {"strwebport", &TGlobal::strwebport},   {"strwebaddress", &TGlobal::strwebaddress},
    {"strwebcert", &TGlobal::strwebcert},   {"strwebkey", &TGlobal::strwebkey},
    {"strwebdirs", &TGlobal::strwebdirs},   {"strplayer", &TGlobal::strplayer},
};

} // namespace

// Builds the dashboard snapshot from the bell core's plan: the running programme, the next waiting
// one, the last problem, the notices, and the server and sound states. now is read once, so both
// countdowns measure from the same instant.
QJsonObject WebConsole::statusJson() const
{
    const QDateTime now = c_.now();
    QJsonObject o{{QStringLiteral("version"), c_.version},
                  {QStringLiteral("now"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                  {QStringLiteral("date"), core_.plan().date.toString(Qt::ISODate)},
                  {QStringLiteral("weekday"), core_.plan().weekday},
                  {QStringLiteral("timetable"), core_.plan().timetableName},
                  {QStringLiteral("holiday"), core_.plan().holiday}};
    QJsonValue running;
    // find yields null when nothing runs or the running iid is not in today's plan, and running
    // then goes out as JSON null.
    if (const TodayEntry *e = core_.plan().find(core_.runningIid())) {
        QJsonObject r = entryJson(*e);
        r.insert(QStringLiteral("stop"), core_.stopTime());
        // The stop time is parsed allowing a single-digit hour. secondsLeft clamps at 0 once the
        // stop has passed, and it is -1 when the text does not parse. With now 10:00:00 and stop
        // 10:05:30 it is 330.
        const QTime stop = QTime::fromString(core_.stopTime(), QStringLiteral("H:mm:ss"));
        r.insert(QStringLiteral("secondsLeft"), stop.isValid() ? std::max(0, now.time().secsTo(stop)) : -1);
        running = r;
    }
    o.insert(QStringLiteral("running"), running);
    QJsonValue next;
    // Takes the first entry, in plan order, that is still waiting, is not the one running, and
    // starts at or after the current time. Entries whose start does not parse are skipped. At
    // 09:58:00, an entry starting at 10:00:00 gives secondsUntil 120. If no entry qualifies, next
    // stays null.
    for (const TodayEntry &e : core_.plan().entries) {
        if (!e.waiting() || e.iid == core_.runningIid())
            continue;
        const QTime start = timeOfDay(e.kssj);
        if (!start.isValid() || start < now.time())
            continue;
        QJsonObject n = entryJson(e);
        n.insert(QStringLiteral("secondsUntil"), now.time().secsTo(start));
        next = n;
        break;
    }
    o.insert(QStringLiteral("next"), next);
    QJsonValue problem;
    // An invalid timestamp means no problem has been recorded, and lastProblem is then sent as
    // null.
    if (core_.lastProblem().at.isValid())
        problem = recordJson(core_.lastProblem());
    o.insert(QStringLiteral("lastProblem"), problem);
    QJsonObject notices;
    for (auto it = core_.notices().constBegin(); it != core_.notices().constEnd(); ++it)
        notices.insert(it.key(), it.value());
    o.insert(QStringLiteral("notices"), notices);
    // Both server hooks are optional. server is an empty string without a state hook. site is true
    // only when the server hook exists and returns a server, the same test site() applies before
    // answering.
    o.insert(QStringLiteral("server"), c_.serverState ? c_.serverState() : QString());
    o.insert(QStringLiteral("sound"), core_.soundState());
    o.insert(QStringLiteral("site"), c_.server && c_.server() != nullptr);
    return o;
}

// Lists every entry of today's plan and flags the one whose iid matches the running iid. The plan
// header fields are the same ones statusJson sends.
QJsonObject WebConsole::todayJson() const
{
    QJsonArray entries;
    for (const TodayEntry &e : core_.plan().entries) {
        QJsonObject o = entryJson(e);
        o.insert(QStringLiteral("running"), e.iid == core_.runningIid());
        entries.append(o);
    }
    return {{QStringLiteral("date"), core_.plan().date.toString(Qt::ISODate)},
            {QStringLiteral("weekday"), core_.plan().weekday},
            {QStringLiteral("timetable"), core_.plan().timetableName},
            {QStringLiteral("holiday"), core_.plan().holiday},
            {QStringLiteral("runningIid"), core_.runningIid()},
            {QStringLiteral("entries"), entries}};
}

WebConsole::Reply WebConsole::asRun(const QHttpServerRequest &request)
{
    const QUrlQuery q = request.query();
    const QString dateText = q.queryItemValue(QStringLiteral("date"));
    // An absent date means today; a present but malformed one is refused here instead of falling
    // back to today.
    const QDate date = dateText.isEmpty() ? c_.now().date() : QDate::fromString(dateText, Qt::ISODate);
    if (!date.isValid())
        return errorReply(400, QStringLiteral("日期“%1”无效，应为YYYY-MM-DD！").arg(dateText));
    // Only the exact value "1" asks for problem rows; the filtering itself is done by the as-run
    // store's day().
    const bool problems = q.queryItemValue(QStringLiteral("problems")) == QLatin1String("1");
    const QList<AsRunRecord> rows = c_.asRun->day(date, problems);
    // CSV answers bypass ok(). The body is the log's CSV text as UTF-8, and the
    // Content-Disposition header makes browsers save it under a name built from the requested ISO
    // date.
    if (q.queryItemValue(QStringLiteral("format")) == QLatin1String("csv")) {
        Reply r;
        r.body = AsRunLog::csv(rows).toUtf8();
        r.contentType = "text/csv; charset=utf-8";
        r.headers.append({"Content-Disposition",
                          QStringLiteral("attachment; filename=\"asrun-%1.csv\"").arg(date.toString(Qt::ISODate)).toLatin1()});
        return r;
    }
    QJsonArray out;
    for (const AsRunRecord &row : rows)
        out.append(recordJson(row));
    return ok({{QStringLiteral("date"), date.toString(Qt::ISODate)}, {QStringLiteral("rows"), out}});
}

WebConsole::Reply WebConsole::checkTomorrow(const Caller &caller)
{
    // Without the hook the check cannot run and the caller gets 409. The audit entry is written
    // only after the check has returned.
    if (!c_.checkTomorrow)
        return errorReply(409, QStringLiteral("明日检查现在不能运行！"));
    const DayCheck check = c_.checkTomorrow();
    audit(caller, QStringLiteral("运行明日检查"));
    QJsonArray problems;
    for (const CheckProblem &p : check.problems)
        problems.append(QJsonObject{{QStringLiteral("programme"), p.jmmc},
                                    {QStringLiteral("start"), p.kssj},
                                    {QStringLiteral("reason"), p.reason}});
    return ok({{QStringLiteral("date"), check.date.toString(Qt::ISODate)},
               {QStringLiteral("weekday"), check.weekday},
               {QStringLiteral("timetable"), check.timetable},
               {QStringLiteral("holiday"), check.holiday},
               {QStringLiteral("programmes"), check.programmes},
               {QStringLiteral("problems"), problems},
               {QStringLiteral("report"), checkReportText(check)}});
}

// Routes on the path parts after the first one. One part lists the timetable names, two parts name
// a timetable to read or delete, and three or four parts address its programmes. The name is
// trimmed, so a blank second part answers 404 for every method.
WebConsole::Reply WebConsole::timetables(const QString &method, const QStringList &parts, const QJsonObject &body,
                                         const Caller &caller)
{
    TimetableStore &store = c_.stores->timetables;
    const bool get = method == QLatin1String("GET");
    if (parts.size() == 1 && get)
        return ok({{QStringLiteral("timetables"), QJsonArray::fromStringList(store.timetableNames())}});
    const QString name = parts.value(1).trimmed();
    if (name.isEmpty())
        return errorReply(404, QStringLiteral("没有这个地址！"));
    if (parts.size() == 2 && get) {
        QJsonArray programmes;
        for (const TodayEntry &e : store.programmesForEditor(name))
            programmes.append(entryJson(e));
        return ok({{QStringLiteral("name"), name}, {QStringLiteral("programmes"), programmes}});
    }
    if (parts.size() == 2 && method == QLatin1String("DELETE")) {
        if (!store.timetableNames().contains(name))
            return errorReply(404, QStringLiteral("没有时间表“%1”！").arg(name));
        store.deleteTimetable(name);
        audit(caller, QStringLiteral("删除时间表“%1”").arg(name));
        return ok();
    }
    if (parts.size() == 3 && parts.at(2) == QLatin1String("programmes") && method == QLatin1String("POST")) {
        // kind defaults to file when the body omits it.
        const QString kind = body.value(QStringLiteral("kind")).toString(QStringLiteral("file"));
        QString path = body.value(QStringLiteral("path")).toString().trimmed();
        // Files and folders must resolve inside the media folders and are saved by their resolved
        // path. A song list must already exist. A stream needs "://" in its path. Any other kind,
        // or a stream without "://", gets the invalid-kind error.
        if (kind == QLatin1String("file") || kind == QLatin1String("folder")) {
            QString why;
            const std::optional<QString> resolved = folders_.resolve(path, &why);
            if (!resolved)
                return errorReply(422, why);
            path = *resolved;
        } else if (kind == QLatin1String("songlist")) {
            if (!c_.stores->songLists.listNames().contains(path))
                return errorReply(422, QStringLiteral("没有歌曲列表“%1”！").arg(path));
        } else if (kind != QLatin1String("stream") || !path.contains(QLatin1String("://"))) {
            return errorReply(422, QStringLiteral("节目类型“%1”无效！").arg(kind));
        }
        ProgrammeDraft draft;
        draft.sjmc = name;
        draft.jmmc = body.value(QStringLiteral("name")).toString().trimmed();
        draft.start = timeOfDay(body.value(QStringLiteral("start")).toString());
        draft.end = timeOfDay(body.value(QStringLiteral("end")).toString());
        // Missing or unparsable times become midnight, leaving checkProgramme to judge the pair
        // instead of failing here.
        if (!draft.start.isValid())
            draft.start = QTime(0, 0);
        if (!draft.end.isValid())
            draft.end = QTime(0, 0);
        draft.path = path;
        draft.folderChosen = kind == QLatin1String("folder");
        // The length as the programme dialog shows it: a file's own, a song list's total
        // (kept with its songs); a folder's is not measured here.
        if (kind == QLatin1String("file")) {
            const int secs = mediaLengthSecs(path);
            if (secs >= 0)
                draft.duration = fileDurationText(secs);
        } else if (kind == QLatin1String("songlist")) {
            // Every song of a list carries the list's total length in zsc (see the songLists PUT),
            // so the first song's value stands for the whole list.
            const QList<Song> songs = c_.stores->songLists.songs(path);
            if (!songs.isEmpty())
                draft.duration = songs.first().zsc;
        }
        const QJsonValue volume = body.value(QStringLiteral("volume"));
        // Volume may arrive as a JSON number or a string; 80 and "80" both end up as the text 80.
        draft.volume = volume.isDouble() ? QString::number(volume.toDouble()) : volume.toString();
        draft.playMode = body.value(QStringLiteral("mode")).toString();
        // An empty play mode is let through; any other value must be one of programmePlayModes().
        if (!draft.playMode.isEmpty() && !programmePlayModes().contains(draft.playMode))
            return errorReply(422, QStringLiteral("播放方式“%1”无效！").arg(draft.playMode));
        // replaces is 0 or missing for a new programme. A positive iid must still be among this
        // timetable's programmes, so an edit of a programme deleted in the meantime answers 404.
        const int replaces = body.value(QStringLiteral("replaces")).toInt();
        const QList<TodayEntry> current = store.programmesForEditor(name);
        if (replaces > 0 && std::none_of(current.begin(), current.end(), [replaces](const TodayEntry &e) {
                return e.iid == replaces;
            }))
            return errorReply(404, QStringLiteral("要修改的节目已不存在！"));
        // checkProgramme gets the current list and the iid being replaced, so it can weigh the
        // draft against the other programmes. Its error blocks the save, while its warnings go
        // back with the 201 reply.
        const ProgrammeCheck check = checkProgramme(draft, current, replaces);
        if (!check.error.isEmpty())
            return errorReply(422, check.error.trimmed());
        store.saveProgramme(check.programme, replaces);
        // The audit text uses the times from the checked programme, not the raw body values.
        audit(caller, QStringLiteral("保存节目“%1”（时间表“%2”，%3-%4）").arg(draft.jmmc, name, check.programme.kssj,
                                                                             check.programme.jssj));
        return ok({{QStringLiteral("ok"), true}, {QStringLiteral("warnings"), QJsonArray::fromStringList(check.warnings)}},
                  201);
    }
    if (parts.size() == 4 && parts.at(2) == QLatin1String("programmes") && method == QLatin1String("DELETE")) {
        // A non-numeric id becomes 0. The iid is looked up only among this timetable's programmes,
        // so one timetable's address cannot delete another timetable's programme.
        const int iid = parts.at(3).toInt();
        const QList<TodayEntry> current = store.programmesForEditor(name);
        const auto it = std::find_if(current.begin(), current.end(), [iid](const TodayEntry &e) { return e.iid == iid; });
        if (it == current.end())
            return errorReply(404, QStringLiteral("没有这个节目！"));
        store.deleteProgramme(iid);
        audit(caller, QStringLiteral("删除节目“%1”（时间表“%2”）").arg(it->jmmc, name));
        return ok();
    }
    return errorReply(404, QStringLiteral("没有这个地址！"));
}

WebConsole::Reply WebConsole::week(const QString &method, const QStringList &parts, const QJsonObject &body,
                                   const Caller &caller)
{
    WeekStore &store = c_.stores->week;
    // Holiday rows keep rq as text; its first ten characters are the YYYY-MM-DD part the console
    // shows and the audit names.
    auto holidays = [&store] {
        QJsonArray out;
        for (const Holiday &h : store.holidays())
            out.append(QJsonObject{{QStringLiteral("iid"), h.iid}, {QStringLiteral("date"), h.rq.left(10)}});
        return out;
    };
    // Serves both the week and the holidays routes, told apart by the first path part.
    if (parts.at(0) == QLatin1String("week") && parts.size() == 1) {
        if (method == QLatin1String("GET"))
            return ok({{QStringLiteral("days"), QJsonArray::fromStringList(store.weekly())},
                       {QStringLiteral("timetables"), QJsonArray::fromStringList(c_.stores->timetables.timetableNames())},
                       {QStringLiteral("holidays"), holidays()}});
        if (method == QLatin1String("PUT")) {
            const QJsonArray days = body.value(QStringLiteral("days")).toArray();
            // Exactly seven names are required, in the order the store's weekly() list uses. A
            // blank day becomes 无, which is exempt from the existence check that every other name
            // must pass.
            if (days.size() != 7)
                return errorReply(400, QStringLiteral("需要七天的时间表！"));
            const QStringList names = c_.stores->timetables.timetableNames();
            QStringList week;
            for (const QJsonValue &d : days) {
                QString n = d.toString().trimmed();
                if (n.isEmpty())
                    n = QStringLiteral("无");
                if (n != QStringLiteral("无") && !names.contains(n))
                    return errorReply(422, QStringLiteral("没有时间表“%1”！").arg(n));
                week.append(n);
            }
            store.saveWeekly(week);
            audit(caller, QStringLiteral("保存每周时间表：%1").arg(week.join(QStringLiteral("、"))));
            return ok();
        }
    }
    if (parts.at(0) == QLatin1String("holidays")) {
        if (parts.size() == 1 && method == QLatin1String("GET"))
            return ok({{QStringLiteral("holidays"), holidays()}});
        if (parts.size() == 1 && method == QLatin1String("POST")) {
            const QString text = body.value(QStringLiteral("date")).toString();
            const QDate date = QDate::fromString(text, Qt::ISODate);
            if (!date.isValid())
                return errorReply(422, QStringLiteral("日期“%1”无效！").arg(text));
            // A date that store.isHoliday already reports is refused with 409 instead of being
            // added again.
            if (store.isHoliday(date))
                return errorReply(409, QStringLiteral("%1已经是节假日！").arg(text));
            store.addHoliday(date);
            audit(caller, QStringLiteral("添加节假日%1").arg(text));
            return ok({{QStringLiteral("ok"), true}}, 201);
        }
        if (parts.size() == 2 && method == QLatin1String("DELETE")) {
            // As with programmes, a non-numeric id becomes 0, and the id must match a listed
            // holiday before anything is deleted.
            const int iid = parts.at(1).toInt();
            const QList<Holiday> all = store.holidays();
            const auto it = std::find_if(all.begin(), all.end(), [iid](const Holiday &h) { return h.iid == iid; });
            if (it == all.end())
                return errorReply(404, QStringLiteral("没有这个节假日！"));
            store.deleteHoliday(iid);
            audit(caller, QStringLiteral("删除节假日%1").arg(it->rq.left(10)));
            return ok();
        }
    }
    return errorReply(404, QStringLiteral("没有这个地址！"));
}

WebConsole::Reply WebConsole::songLists(const QString &method, const QStringList &parts, const QJsonObject &body,
                                        const Caller &caller)
{
    SongListStore &store = c_.stores->songLists;
    if (parts.size() == 1 && method == QLatin1String("GET"))
        return ok({{QStringLiteral("songlists"), QJsonArray::fromStringList(store.listNames())}});
    // Everything after the first part is joined back with slashes, so a list name containing /
    // survives the path split: the parts songlists, a, b.qk give a/b.qk.
    const QString name = parts.mid(1).join(QLatin1Char('/'));
    if (name.isEmpty())
        return errorReply(404, QStringLiteral("没有这个地址！"));
    if (method == QLatin1String("GET")) {
        QJsonArray songs;
        for (const Song &s : store.songs(name))
            songs.append(QJsonObject{{QStringLiteral("path"), s.wjpath},
                                     {QStringLiteral("name"), s.wjmc},
                                     {QStringLiteral("exists"), QFileInfo(s.wjpath).isFile()}});
        return ok({{QStringLiteral("name"), name}, {QStringLiteral("songs"), songs}});
    }
    if (method == QLatin1String("PUT")) {
        // A programme knows a song list by "QK" in its extension.
        if (!isSongListPath(name))
            return errorReply(422, QStringLiteral("歌曲列表的名称必须以“.qk”结尾！"));
        QList<Song> songs;
        // Each entry is resolved inside the media folders and must be an existing file. The first
        // bad entry refuses the whole request before anything is saved.
        for (const QJsonValue &v : body.value(QStringLiteral("songs")).toArray()) {
            QString why;
            const std::optional<QString> path = folders_.resolve(v.toString(), &why);
            if (!path)
                return errorReply(422, why);
            if (!QFileInfo(*path).isFile())
                return errorReply(422, QStringLiteral("“%1”不是文件！").arg(*path));
            Song s;
            s.wjpath = *path;
            s.wjmc = QFileInfo(*path).fileName();
            s.lbmc = name;
            songs.append(s);
        }
        if (songs.isEmpty())
            return errorReply(422, QStringLiteral("歌曲列表里没有歌曲！"));
        // The list's length is kept with each of its songs, as the song-list dialog keeps it.
        qint64 total = 0;
        for (const Song &song : songs)
            total += std::max(0, mediaLengthSecs(song.wjpath));
        for (Song &song : songs)
            song.zsc = fileDurationText(total % 86400);
        store.saveList(name, songs);
        audit(caller, QStringLiteral("保存歌曲列表“%1”（%2首）").arg(name).arg(songs.size()));
        return ok();
    }
    if (method == QLatin1String("DELETE")) {
        if (!store.listNames().contains(name))
            return errorReply(404, QStringLiteral("没有歌曲列表“%1”！").arg(name));
        // A list still named by any timetable cannot be deleted, and the 409 names those
        // timetables.
        const QStringList users = c_.stores->timetables.timetablesUsingList(name);
        if (!users.isEmpty())
            return errorReply(409, QStringLiteral("时间表“%1”还在使用这个歌曲列表！").arg(users.join(QStringLiteral("、"))));
        store.deleteList(name);
        audit(caller, QStringLiteral("删除歌曲列表“%1”").arg(name));
        return ok();
    }
    return errorReply(404, QStringLiteral("没有这个地址！"));
}

WebConsole::Reply WebConsole::media(const QHttpServerRequest &request)
{
    // The dir parameter is fully decoded, so paths with spaces or non-ASCII characters arrive
    // intact.
    const QString dir = request.query().queryItemValue(QStringLiteral("dir"), QUrl::FullyDecoded);
    // Without a dir, the listing is the configured roots themselves, each shown by its full path
    // as both path and name.
    if (dir.isEmpty()) {
        QJsonArray roots;
        for (const QString &r : folders_.roots())
            roots.append(QJsonObject{{QStringLiteral("path"), r}, {QStringLiteral("name"), r}});
        return ok({{QStringLiteral("dir"), QString()}, {QStringLiteral("folders"), roots}, {QStringLiteral("files"), QJsonArray()}});
    }
    QString why;
    const std::optional<QString> resolved = folders_.resolve(dir, &why);
    // A path outside the media folders is refused with 403, carrying resolve's own reason.
    if (!resolved)
        return errorReply(403, why);
    if (!QFileInfo(*resolved).isDir())
        return errorReply(404, QStringLiteral("不是文件夹：%1").arg(dir));
    QJsonArray folders;
    QJsonArray files;
    // Folders come before files, each group sorted by name ignoring case. Unreadable entries, .
    // and .. are left out.
    const QFileInfoList entries =
        QDir(*resolved).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Readable,
                                      QDir::Name | QDir::DirsFirst | QDir::IgnoreCase);
    for (const QFileInfo &e : entries) {
        // A link that leads out of the media folders is not shown.
        if (!folders_.resolve(e.absoluteFilePath()))
            continue;
        const QJsonObject o{{QStringLiteral("path"), e.absoluteFilePath()},
                            {QStringLiteral("name"), e.fileName()},
                            {QStringLiteral("size"), e.isFile() ? e.size() : 0}};
        (e.isDir() ? folders : files).append(o);
    }
    return ok({{QStringLiteral("dir"), *resolved}, {QStringLiteral("folders"), folders}, {QStringLiteral("files"), files}});
}

WebConsole::Reply WebConsole::upload(const QHttpServerRequest &request, const Caller &caller)
{
    // Uploads go only to the folder uploadFolder returns; an empty answer means there is none to
    // write to.
    const QString folder = folders_.uploadFolder();
    if (folder.isEmpty())
        return errorReply(409, QStringLiteral("音乐文件夹不存在，不能上传！"));
    // The client's name goes through safeFileName first, and the upload is refused if nothing
    // usable is left.
    const QString name =
        MediaFolders::safeFileName(request.query().queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded));
    if (name.isEmpty())
        return errorReply(400, QStringLiteral("没有文件名！"));
    const QByteArray data = request.body();
    if (data.isEmpty())
        return errorReply(400, QStringLiteral("文件是空的！"));
    // The message shows whole megabytes: a limit of 52428800 bytes reads 50MB.
    if (data.size() > config_.uploadLimitBytes)
        return errorReply(413, QStringLiteral("文件太大，最大允许%1MB！").arg(config_.uploadLimitBytes / (1024 * 1024)));
    // Never fills the disk: what stays free after the file must stay above the margin.
    const QStorageInfo disk(folder);
    // For example, with 1000 MB free, a 200 MB file and a 900 MB margin, 800 < 900 and the upload
    // is refused.
    if (disk.bytesAvailable() - data.size() < config_.keepFreeBytes)
        return errorReply(413, QStringLiteral("磁盘空间不足，不能上传！"));
    const QString target = QDir(folder).filePath(name);
    // An existing file is never replaced. QFile::rename also fails when the target exists, so a
    // file appearing after this check is not overwritten either.
    if (QFileInfo::exists(target))
        return errorReply(409, QStringLiteral("音乐文件夹中已有“%1”！").arg(name));
    // Written under a hidden temporary name, checked by the audio library, then renamed.
    const QString temp = QDir(folder).filePath(QStringLiteral(".upload-%1-%2").arg(randomToken().left(12), name));
    {
        QFile f(temp);
        // A failed open, short write or failed flush removes whatever was written before
        // answering.
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.flush()) {
            f.remove();
            return errorReply(409, QStringLiteral("文件无法保存：%1").arg(f.errorString()));
        }
    }
    // The reason names the file as the user sent it, not the temporary one.
    const QString problem = c_.audioProblem ? QString(c_.audioProblem(temp)).replace(temp, name) : QString();
    if (!problem.isEmpty()) {
        QFile::remove(temp);
        qCWarning(lcWeb).noquote() << QStringLiteral("upload “%1” from %2 (%3) refused: %4").arg(name, caller.address, caller.user, problem);
        return errorReply(422, QStringLiteral("不是可以播放的音频文件：%1").arg(problem));
    }
    // A failed rename also removes the temporary file, so no temporary file outlives a refusal
    // once it has been written.
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        return errorReply(409, QStringLiteral("文件无法保存：%1").arg(target));
    }
    // Only accepted uploads are audited; refused ones go to the warning log instead.
    audit(caller, QStringLiteral("上传文件“%1”（%2字节）").arg(target).arg(data.size()));
    return ok({{QStringLiteral("path"), target}}, 201);
}

WebConsole::Reply WebConsole::manual(const QString &action, const QJsonObject &body, const Caller &caller)
{
    // Every action is queued to the core with Qt::QueuedConnection. It therefore runs later in the
    // core's own thread, and the ok reply only means the request was passed on.
    BellCore *core = c_.core;
    if (!core)
        return errorReply(409, QStringLiteral("播放还没有开始！"));
    if (action == QLatin1String("start")) {
        const int iid = body.value(QStringLiteral("iid")).toInt();
        // The iid must be in today's plan as this route sees it; an unknown iid is refused before
        // anything is queued.
        const TodayEntry *e = core_.plan().find(iid);
        if (!e)
            return errorReply(404, QStringLiteral("今天没有这个节目！"));
        QMetaObject::invokeMethod(core, [core, iid] { core->playByHand(iid); }, Qt::QueuedConnection);
        audit(caller, QStringLiteral("手动播放节目“%1”").arg(e->jmmc));
        return ok();
    }
    if (action == QLatin1String("stop")) {
        const QString who = QStringLiteral("用户%1，来自%2").arg(caller.user, caller.address);
        QMetaObject::invokeMethod(core, [core, who] { core->stopRunning(who); }, Qt::QueuedConnection);
        // The running programme is read now for the audit text, before the queued stop has run.
        const TodayEntry *e = core_.plan().find(core_.runningIid());
        audit(caller, e ? QStringLiteral("停止节目“%1”").arg(e->jmmc) : QStringLiteral("停止正在播放的节目"));
        return ok();
    }
    if (action == QLatin1String("stop-all")) {
        QMetaObject::invokeMethod(core, &BellCore::stopByHand, Qt::QueuedConnection);
        audit(caller, QStringLiteral("停止全部播放"));
        return ok();
    }
    if (action == QLatin1String("play")) {
        QString why;
        // A file to play must resolve inside the media folders and exist as a regular file.
        const std::optional<QString> path = folders_.resolve(body.value(QStringLiteral("path")).toString(), &why);
        if (!path)
            return errorReply(422, why);
        if (!QFileInfo(*path).isFile())
            return errorReply(422, QStringLiteral("“%1”不是文件！").arg(*path));
        const QString who = QStringLiteral("用户%1，来自%2").arg(caller.user, caller.address);
        const QString file = *path;
        QMetaObject::invokeMethod(core, [core, file, who] { core->playFileByHand(file, who); }, Qt::QueuedConnection);
        // This action goes to the web log rather than the audit.
        qCInfo(lcWeb).noquote() << QStringLiteral("%1 from %2: play %3").arg(caller.user, caller.address, file);
        return ok();
    }
    if (action == QLatin1String("automatic")) {
        // A missing or non-boolean on counts as true, so an empty body turns automatic play back
        // on.
        const bool on = body.value(QStringLiteral("on")).toBool(true);
        QMetaObject::invokeMethod(core, [core, on] { core->setAutomatic(on); }, Qt::QueuedConnection);
        audit(caller, on ? QStringLiteral("恢复自动播放") : QStringLiteral("停止自动播放"));
        return ok();
    }
    return errorReply(404, QStringLiteral("没有这个地址！"));
}

WebConsole::Reply WebConsole::settingsRoute(const QString &method, const QJsonObject &body, const Caller &caller)
{
    // GET returns every field listed in kSettings plus status_. PUT changes only the keys it is
    // given.
    TGlobal *s = c_.settings;
    if (!s)
        return errorReply(409, QStringLiteral("设置不可用！"));
    if (method == QLatin1String("GET")) {
        QJsonObject out;
        for (const SettingField &f : kSettings)
            out.insert(QLatin1String(f.name), s->*(f.field));
        return ok({{QStringLiteral("settings"), out}, {QStringLiteral("console"), status_}});
    }
    if (method != QLatin1String("PUT"))
        return errorReply(404, QStringLiteral("没有这个地址！"));
    const QJsonObject in = body.value(QStringLiteral("settings")).toObject();
    QStringList changed;
    // First pass: every key must be a known setting and every value a string. One bad entry
    // refuses the whole request before any field is touched.
    for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
        const SettingField *f = std::find_if(std::begin(kSettings), std::end(kSettings),
                                             [&](const SettingField &x) { return it.key() == QLatin1String(x.name); });
        if (f == std::end(kSettings))
            return errorReply(422, QStringLiteral("没有设置项“%1”！").arg(it.key()));
        if (!it.value().isString())
            return errorReply(422, QStringLiteral("设置项“%1”必须是文字！").arg(it.key()));
    }
    // Second pass: every key already matched in the first pass, so f never reaches the end of the
    // table here. Only values that differ are assigned and recorded for the audit.
    for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
        const SettingField *f = std::find_if(std::begin(kSettings), std::end(kSettings),
                                             [&](const SettingField &x) { return it.key() == QLatin1String(x.name); });
        if (s->*(f->field) != it.value().toString()) {
            s->*(f->field) = it.value().toString();
            changed.append(it.key());
        }
    }
    QString error;
    // The settings are saved even when nothing changed.
    if (!s->SaveSettings(&error))
        return errorReply(409, QStringLiteral("设置文件无法保存：%1").arg(error));
    if (!changed.isEmpty())
        audit(caller, QStringLiteral("修改设置：%1").arg(changed.join(QStringLiteral("、"))));
    // The optional change hook runs after every successful save, whether or not a value changed.
    if (c_.settingsChanged)
        c_.settingsChanged();
    return ok();
}

WebConsole::Reply WebConsole::users(const QString &method, const QStringList &parts, const QJsonObject &body,
                                    const Caller &caller)
{
    UserStore &store = c_.stores->users;
    if (parts.size() == 1 && method == QLatin1String("GET")) {
        QJsonArray out;
        // Only whether a token hash is stored is sent, never the hash itself.
        for (const UserAccount &u : store.users())
            out.append(QJsonObject{{QStringLiteral("name"), u.name},
                                   {QStringLiteral("role"), roleText(u.role)},
                                   {QStringLiteral("token"), !u.tokenHash.isEmpty()}});
        return ok({{QStringLiteral("users"), out}});
    }
    if (parts.size() == 1 && method == QLatin1String("POST")) {
        const QString name = body.value(QStringLiteral("name")).toString().trimmed();
        const std::optional<UserRole> role = roleFromText(body.value(QStringLiteral("role")).toString());
        const QString password = body.value(QStringLiteral("password")).toString();
        // Names are trimmed and must be 1 to 64 characters long; passwords need at least 8
        // characters.
        if (name.isEmpty() || name.size() > 64)
            return errorReply(422, QStringLiteral("用户名无效！"));
        if (!role)
            return errorReply(422, QStringLiteral("权限必须是admin、edit或view！"));
        if (password.size() < 8)
            return errorReply(422, QStringLiteral("密码至少要8个字符！"));
        const QString hash = hashPassword(password);
        // An empty hash means hashing failed, and nothing is stored.
        if (hash.isEmpty())
            return errorReply(409, QStringLiteral("密码无法保存！"));
        store.save(name, *role, hash);
        sessions_.closeUser(name);
        audit(caller, QStringLiteral("保存用户“%1”（%2）").arg(name, roleLabel(*role)));
        return ok({{QStringLiteral("ok"), true}}, 201);
    }
    if (parts.size() == 2 && method == QLatin1String("DELETE")) {
        const QString name = parts.at(1);
        // A caller cannot delete their own account. A false return from remove means the name was
        // not found.
        if (name == caller.user)
            return errorReply(409, QStringLiteral("不能删除自己！"));
        if (!store.remove(name))
            return errorReply(404, QStringLiteral("没有用户“%1”！").arg(name));
        sessions_.closeUser(name);
        audit(caller, QStringLiteral("删除用户“%1”").arg(name));
        return ok();
    }
    return errorReply(404, QStringLiteral("没有这个地址！"));
}

WebConsole::Reply WebConsole::token(const QString &method, const Caller &caller)
{
    UserStore &store = c_.stores->users;
    if (method == QLatin1String("POST")) {
        // A second POST sets a new hash for the same user. DELETE stores an empty hash, which the
        // users list reports as token false.
        const QString token = randomToken();
        store.setTokenHash(caller.user, tokenHash(token));
        audit(caller, QStringLiteral("生成API令牌"));
        // Shown this once; only its hash is kept.
        return ok({{QStringLiteral("token"), token}}, 201);
    }
    if (method == QLatin1String("DELETE")) {
        store.setTokenHash(caller.user, QString());
        audit(caller, QStringLiteral("删除API令牌"));
        return ok();
    }
    return errorReply(404, QStringLiteral("没有这个地址！"));
}

WebConsole::Reply WebConsole::site(const QHttpServerRequest &request, const QStringList &parts)
{
    // Site data needs a configured timetable server that can currently be reached: no server
    // answers 404, and one that is down answers 409.
    SharedServer *server = c_.server ? c_.server() : nullptr;
    if (!server)
        return errorReply(404, QStringLiteral("本机没有使用时间表服务器，没有全站信息！"));
    if (!server->isUp())
        return errorReply(409, QStringLiteral("时间表服务器连接不上，看不到全站信息！"));
    if (parts.size() == 1) {
        const StatementResult r = server->run(Sql::Server::selectPlayers, {}, true);
        QJsonArray players;
        QString serverNow;
        // serverNow is read from every row, so it ends as the last row's value, and it stays empty
        // when there are no players.
        for (size_t i = 0; i < r.rows.size(); ++i) {
            auto v = [&](const char *column) { return columnValue(r, i, QLatin1String(column)); };
            const int age = v("age").toInt();
            serverNow = v("servernow").toString();
            players.append(QJsonObject{{QStringLiteral("name"), v("name").toString()},
                                       {QStringLiteral("address"), v("address").toString()},
                                       {QStringLiteral("version"), v("version").toString()},
                                       {QStringLiteral("playing"), v("playing").toString()},
                                       {QStringLiteral("problem"), v("problem").toString()},
                                       {QStringLiteral("mirror"), v("mirror").toString()},
                                       {QStringLiteral("clock"), v("clock").toString()},
                                       {QStringLiteral("secondsSinceReport"), age},
                                       // A player writes every minute: one quiet for more than
                                       // two and a half minutes is late.
                                       {QStringLiteral("late"), age > kSiteLateSeconds}});
        }
        return ok({{QStringLiteral("players"), players}, {QStringLiteral("serverNow"), serverNow}});
    }
    if (parts.size() == 2 && parts.at(1) == QLatin1String("asrun")) {
        const QUrlQuery q = request.query();
        const QString dateText = q.queryItemValue(QStringLiteral("date"));
        // Same date rule as asRun: absent means today, malformed is refused with 400.
        const QDate date = dateText.isEmpty() ? c_.now().date() : QDate::fromString(dateText, Qt::ISODate);
        if (!date.isValid())
            return errorReply(400, QStringLiteral("日期“%1”无效，应为YYYY-MM-DD！").arg(dateText));
        // The player filter is passed fully decoded, or empty when absent. problems goes to the
        // statement as 1 or 0.
        const StatementResult r =
            server->run(Sql::Server::selectSiteRows,
                        {{QStringLiteral("rq"), date.toString(Qt::ISODate)},
                         {QStringLiteral("player"), q.queryItemValue(QStringLiteral("player"), QUrl::FullyDecoded)},
                         {QStringLiteral("problems"), q.queryItemValue(QStringLiteral("problems")) == QLatin1String("1") ? 1 : 0}},
                        true);
        QJsonArray rows;
        for (size_t i = 0; i < r.rows.size(); ++i) {
            auto v = [&](const char *column) { return columnValue(r, i, QLatin1String(column)); };
            rows.append(QJsonObject{{QStringLiteral("player"), v("player").toString()},
                                    {QStringLiteral("date"), v("rq").toString()},
                                    {QStringLiteral("time"), v("sj").toString()},
                                    {QStringLiteral("timetable"), v("sjmc").toString()},
                                    {QStringLiteral("programme"), v("jmmc").toString()},
                                    {QStringLiteral("start"), v("kssj").toString()},
                                    {QStringLiteral("event"), v("sjlx").toString()},
                                    {QStringLiteral("content"), v("bfnr").toString()},
                                    {QStringLiteral("reason"), v("yy").toString()}});
        }
        return ok({{QStringLiteral("date"), date.toString(Qt::ISODate)}, {QStringLiteral("rows"), rows}});
    }
    return errorReply(404, QStringLiteral("没有这个地址！"));
}
