/*
 * Checks a day's programmes ahead of time without playing anything. checkDay resolves the day
 * through WeekStore, reads the timetable's programmes, and collects CheckProblem rows for the box,
 * the times, each programme's media and the sound output, then appends the forgotten assignments
 * found by missingAssignments. The probes come from the caller's CheckProbes; empty file, stream
 * and output probes are filled with this file's defaults. checkReportText and logDayCheck turn the
 * resulting DayCheck into terminal text or as-run rows. EveningCheck polls a clock and a
 * configured time and calls its run callback at most once per date.
 */
#include "scheduler/tomorrow_check.h"

#include "core/logging.h"
#include "core/time_helpers.h"
#include "db/as_run_log.h"
#include "db/calendar_store.h"
#include "db/sql_catalogue.h"
#include "db/song_list_store.h"
#include "db/timetable_store.h"
#include "db/week_store.h"
#include "player/media_length.h"
#include "player/sound_output_probe.h"
#include "scheduler/broadcast_player.h"
#include "scheduler/dispatch_rules.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <QUrl>

namespace {

// Returns why one programme's media would not play, or an empty string. The wjbz code picks the
// check: "1" a single file, "2" a song list whose every path is tested, "3" a folder that needs
// one existing file matching the three masks, "4" a network address; any other code is itself the
// problem.
QString programmeProblem(SongListStore &lists, const TodayEntry &p, const CheckProbes &probes)
{
    if (p.wjbz == QStringLiteral("1"))
        return probes.fileProblem(p.wjpath);
    if (p.wjbz == QStringLiteral("2")) {
        const QStringList songs = lists.songPaths(p.wjpath);
        if (songs.isEmpty())
            return QStringLiteral("歌曲列表不存在或是空的：%1").arg(p.wjpath);
        // With 5 songs of which 2 are missing, the message counts 2 and names the first missing
        // one; with all 5 missing it reports an empty list, naming the first.
        QStringList missing;
        for (const QString &song : songs)
            if (!QFileInfo(song).isFile())
                missing.append(song);
        if (missing.size() == songs.size())
            return AsRunReason::listEmpty + QStringLiteral("（") + AsRunReason::fileMissing(missing.first())
                   + QStringLiteral("）");
        if (!missing.isEmpty())
            return QStringLiteral("歌曲列表中有%1首歌曲不存在，例如：%2").arg(missing.size()).arg(missing.first());
        return {};
    }
    if (p.wjbz == QStringLiteral("3")) {
        if (p.wjpath.isEmpty() || !QDir(p.wjpath).exists())
            return QStringLiteral("文件夹不存在：%1").arg(p.wjpath);
        // The first existing file under any mask ends the search; probes.scanner is used without a
        // null check, so the caller must supply it.
        for (const QString &mask : {QStringLiteral("*.mp3"), QStringLiteral("*.wav"), QStringLiteral("*.mid")})
            for (const QString &f : probes.scanner->scan(p.wjpath, mask))
                if (QFileInfo(f).isFile())
                    return {};
        return AsRunReason::folderEmpty;
    }
    if (p.wjbz == QStringLiteral("4"))
        return probes.streamProblem(p.wjpath);
    return QStringLiteral("节目类型“%1”无法播放").arg(p.wjbz);
}

// Why a connection failed, in the user's words.
QString socketErrorText(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("服务器拒绝连接");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("找不到服务器");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("连接超时");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("服务器断开了连接");
    case QAbstractSocket::NetworkError: return QStringLiteral("网络不通");
    default: return QStringLiteral("无法连接");
    }
}

// Whole-day problems carry no programme name and print as the bare reason; the others are prefixed
// with start time and name.
QString withHeading(const CheckProblem &p)
{
    if (p.jmmc.isEmpty())
        return p.reason;
    return QStringLiteral("%1 %2：%3").arg(p.kssj, p.jmmc, p.reason);
}

} // namespace

// A missing or empty path fails before the length probe; a negative length marks the file
// unreadable, and the English error text is dropped.
QString mediaFileProblem(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return AsRunReason::fileMissing(path);
    QString error;
    // The media layer's words are English; the reason says it in Chinese.
    if (mediaLengthSecs(path, &error) < 0)
        return QStringLiteral("文件已损坏或不是音频文件：%1").arg(path);
    return {};
}

QString streamAnswerProblem(const QString &url, int timeoutMs)
{
    const QUrl u(url.trimmed());
    if (!u.isValid() || u.host().isEmpty())
        return QStringLiteral("网络地址无效：%1").arg(url);
    int defaultPort = 80;
    const QString scheme = u.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        defaultPort = 443;
    else if (scheme == QStringLiteral("ftp"))
        defaultPort = 21;
    else if (scheme == QStringLiteral("rtsp"))
        defaultPort = 554;
    QTcpSocket socket;
    socket.connectToHost(u.host(), static_cast<quint16>(u.port(defaultPort)));
    // Blocks the calling thread for up to timeoutMs; a failure is turned into a short reason from
    // the socket's error.
    if (!socket.waitForConnected(timeoutMs))
        return AsRunReason::streamDead + QStringLiteral("：%1（%2）").arg(url, socketErrorText(socket.error()));
    // The connection was only a reachability test, so it is dropped at once without sending
    // anything.
    socket.abort();
    return {};
}

QString soundOutputProblem()
{
    // A zero result from the probe counts as the device opening.
    if (probeLibrarySoundDevice() == 0)
        return {};
    return AsRunReason::noSoundDevice + QStringLiteral("（声音设备“%1”）").arg(librarySoundDevice());
}

DayCheck checkDay(StoreSource &local, const QDate &date, const CheckProbes &given)
{
    WeekStore week(local);
    TimetableStore timetables(local);
    SongListStore lists(local);
    QElapsedTimer timer;
    timer.start();
    // A copy, so filling in default probes leaves the caller's struct untouched; the stream
    // default captures the timeout by value.
    CheckProbes probes = given;
    if (!probes.fileProblem)
        probes.fileProblem = mediaFileProblem;
    if (!probes.streamProblem) {
        const int timeout = probes.connectTimeoutMs;
        probes.streamProblem = [timeout](const QString &url) { return streamAnswerProblem(url, timeout); };
    }
    if (!probes.outputProblem)
        probes.outputProblem = soundOutputProblem;

    DayCheck check;
    check.date = date;
    // The box's own problems come first: they hold whatever the day plays.
    for (const std::function<QString()> &box : {probes.clockProblem, probes.diskProblem}) {
        const QString problem = box ? box() : QString();
        if (!problem.isEmpty())
            check.problems.append({QString(), QString(), problem});
    }
    check.weekday = WeekdayName(date);
    const DayAssignment day = week.dayOf(date);
    check.holiday = day.kind == DayKind::holiday;
    check.special = day.kind == DayKind::special;
    check.timetable = day.timetable;
    check.note = day.note;
    // Computed before the early return so a day that plays nothing still warns of forgotten
    // assignments in the coming week; these warnings always come last.
    const QList<CheckProblem> unassigned = missingAssignments(local, date);
    if (!day.plays()) {
        check.problems += unassigned;
        check.elapsedMs = timer.elapsed();
        return check;
    }
    const QList<TodayEntry> programmes = timetables.programmesOf(check.timetable);
    check.programmes = static_cast<int>(programmes.size());
    // A timetable deleted or emptied after it was assigned (to the weekday or a special day)
    // leaves the day silent: that is no "all well".
    if (programmes.isEmpty())
        check.problems.append(
            {QString(), QString(), QStringLiteral("时间表“%1”不存在或没有节目，这一天不会播放！").arg(check.timetable)});
    // latestEnd is the greatest end among earlier rows in list order, and latestName the row that
    // set it. With A 8:00-8:45 then B 8:40-9:20, B's begin of 31200 s is below latestEnd 31500 s,
    // so B is reported as overlapping A.
    int latestEnd = -1;
    QString latestName;
    for (const TodayEntry &p : programmes) {
        const std::optional<int> begin = dispatch::parseTimeOfDay(p.kssj);
        const std::optional<int> end = dispatch::parseTimeOfDay(p.jssj);
        QString reason;
        // A row with an unreadable time, or one no longer than kStopLeadSeconds, gets only the
        // timing reason; the overlap test applies to rows whose times are valid.
        if (!begin || !end || *end - *begin <= dispatch::kStopLeadSeconds)
            reason = QStringLiteral("播放时间无效或太短，不会播放：%1-%2").arg(p.kssj, p.jssj);
        else if (latestEnd > *begin)
            reason = QStringLiteral("与“%1”的播放时间重叠").arg(latestName);
        if (!reason.isEmpty())
            check.problems.append({p.jmmc, p.kssj, reason});
        // Even a too-short row moves latestEnd forward when both of its times parse.
        if (begin && end && *end > latestEnd) {
            latestEnd = *end;
            latestName = p.jmmc;
        }
        // The media check runs for every row, so one programme can carry both a timing problem and
        // a media problem.
        const QString what = programmeProblem(lists, p, probes);
        if (!what.isEmpty())
            check.problems.append({p.jmmc, p.kssj, what});
    }
    // The sound output is probed only when the timetable has programmes.
    if (!programmes.isEmpty()) {
        const QString output = probes.outputProblem();
        if (!output.isEmpty())
            check.problems.append({QString(), QString(), output});
    }
    check.problems += unassigned;
    check.elapsedMs = timer.elapsed();
    return check;
}

// Covers seven days, from through from+6, with calendar rules read once for the whole span. Only
// plain weekdays that play nothing are candidates, and each is compared with the same weekday a
// week earlier in the as-run log.
QList<CheckProblem> missingAssignments(StoreSource &local, const QDate &from)
{
    const QDate last = from.addDays(6);
    const CalendarRules rules = CalendarStore(local).rules(from, last);
    QList<CheckProblem> out;
    for (QDate d = from; d <= last; d = d.addDays(1)) {
        const DayAssignment day = rules.dayOf(d);
        if (day.kind != DayKind::weekday || day.plays())
            continue;
        const QDate before = d.addDays(-7);
        StatementResult r;
        try {
            r = local.select(Tables::own, Sql::selectAsRunByDate,
                             {{QStringLiteral("rq"), before.toString(QStringLiteral("yyyy-MM-dd"))}});
        } catch (const DbError &e) {
            qCInfo(lcScheduler).noquote() << QStringLiteral("as-run log not read: %1").arg(e.text());
            // The scan stops here and returns the warnings found so far.
            return out; // no log yet: nothing to compare with
        }
        QString played;
        // Takes the timetable name from the first row of that date whose event is started or
        // partial; a date without such a row is not reported.
        for (size_t row = 0; row < r.rows.size() && played.isEmpty(); ++row) {
            const QString event = columnValue(r, row, QStringLiteral("sjlx")).toString();
            if (event == AsRunEvent::started || event == AsRunEvent::partial)
                played = columnValue(r, row, QStringLiteral("sjmc")).toString();
        }
        if (played.isEmpty())
            continue;
        out.append({QString(), QString(),
                    QStringLiteral("%1（%2）没有安排时间表，上一个%1播放了“%3”！")
                        .arg(day.weekday, d.toString(QStringLiteral("yyyy-MM-dd")), played)});
    }
    return out;
}

// The heading follows the first case that matches: holiday, special day with a real timetable,
// special day without one, no timetable (empty or "无"), then an ordinary timetable.
QString checkReportText(const DayCheck &check)
{
    QString out = QStringLiteral("%1 %2 ").arg(check.date.toString(QStringLiteral("yyyy-MM-dd")), check.weekday);
    const QString note = check.note.isEmpty() ? QString() : QStringLiteral("（%1）").arg(check.note);
    if (check.holiday)
        out += QStringLiteral("节假日%1，不播放\n").arg(note);
    else if (check.special && !(check.timetable.isEmpty() || check.timetable == QStringLiteral("无")))
        out += QStringLiteral("特殊日%1，时间表：%2，%3个节目\n").arg(note, check.timetable).arg(check.programmes);
    else if (check.special)
        out += QStringLiteral("特殊日%1，不播放\n").arg(note);
    else if (check.timetable.isEmpty() || check.timetable == QStringLiteral("无"))
        out += QStringLiteral("没有安排时间表\n");
    else
        out += QStringLiteral("时间表：%1，%2个节目\n").arg(check.timetable).arg(check.programmes);
    if (check.ok()) {
        out += QStringLiteral("全部正常\n");
        return out;
    }
    out += QStringLiteral("发现%1个问题：\n").arg(check.problems.size());
    for (const CheckProblem &p : check.problems)
        out += withHeading(p) + QLatin1Char('\n');
    return out;
}

void logDayCheck(AsRunLog &log, const DayCheck &check, const QDateTime &at)
{
    const QString day = check.date.toString(QStringLiteral("yyyy-MM-dd"));
    // A clean check writes one row with the programme count; otherwise each problem gets its own
    // row, all with the same time and timetable, the date as content and the problem as reason.
    if (check.ok()) {
        AsRunRecord r;
        r.at = at;
        r.sjmc = check.timetable;
        r.event = AsRunEvent::checked;
        r.content = QStringLiteral("%1：%2个节目全部正常").arg(day).arg(check.programmes);
        log.write(r);
        return;
    }
    for (const CheckProblem &p : check.problems) {
        AsRunRecord r;
        r.at = at;
        r.sjmc = check.timetable;
        r.jmmc = p.jmmc;
        r.kssj = p.kssj;
        r.event = AsRunEvent::checked;
        r.content = day;
        r.reason = p.reason;
        log.write(r);
    }
}

EveningCheck::EveningCheck(std::function<QDateTime()> now, std::function<QString()> checkTime,
                           std::function<void()> run, QObject *parent)
    : QObject(parent),
      now_(std::move(now)),
      checkTime_(std::move(checkTime)),
      run_(std::move(run))
{
    // The constructor only sets the interval; ticks begin once the owner starts the timer returned
    // by timer().
    timer_.setInterval(30 * 1000);
    connect(&timer_, &QTimer::timeout, this, &EveningCheck::tick);
}

void EveningCheck::tick()
{
    const QDateTime now = now_();
    const QString text = checkTime_();
    const std::optional<int> at = dispatch::parseTimeOfDay(text);
    if (!at) {
        // Remembers the last unreadable text, so the warning is logged once per distinct value
        // instead of every 30 seconds.
        if (reportedBadTime_ != text) {
            reportedBadTime_ = text;
            qCWarning(lcScheduler).noquote() << QStringLiteral("tomorrow's check: time \"%1\" unreadable").arg(text);
        }
        return;
    }
    // Runs on the first tick at or after the set time on a date not yet run. With 18:00:00 and
    // ticks at 17:59:50 and 18:00:20, it runs at 18:00:20, and later ticks that day return here.
    if (lastRun_ == now.date() || dispatch::secondsOfDay(now.time()) < *at)
        return;
    lastRun_ = now.date();
    run_();
}
