/*
 * Runs the command-line modes before any window starts: the calendar import (preview or apply),
 * the check of a day and the CSV of a day's as-run log. runTerminalMode dispatches on the first
 * argument and parses the optional date. It opens the program folder's database read-only, then
 * either builds the check report from the box probes and checkDay or prints the log.
 * runCalendarImport parses its own options, reads the calendar file and previews or applies the
 * import. Output and errors are appended to out and err, and database exceptions become exit code
 * 2.
 */
#include "scheduler/terminal_modes.h"

#include "core/clock.h"
#include "core/program_folder.h"
#include "core/settings.h"
#include "db/as_run_log.h"
#include "db/dbhouse.h"
#include "platform/clock_sync.h"
#include "scheduler/box_watch.h"
#include "scheduler/calendar_import.h"
#include "scheduler/main_player_adapter.h"
#include "scheduler/shared_timetable.h"
#include "scheduler/tomorrow_check.h"

#include <QDate>

#include <exception>

namespace {

const QString usage = QStringLiteral("用法：chimecast --check [yyyy-MM-dd] | --log [yyyy-MM-dd]\n");
const QString importUsage =
    QStringLiteral("用法：chimecast --import-calendar 文件.ics [--rule 关键词=时间表]... [--apply]\n");
const QString importOption = QStringLiteral("--import-calendar");

// "--import-calendar FILE [--rule WORD=TIMETABLE]... [--apply]": the preview of what the file
// would change, and with --apply the change itself, in one transaction.
int runCalendarImport(const QStringList &args, QString &out, QString &err)
{
    QString path;
    bool apply = false;
    QList<MappingRule> rules;
    // Index 0 is the mode itself. Options may come in any order; the first argument not starting
    // with "--" is the file, and a second such argument is a usage error.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QStringLiteral("--apply")) {
            apply = true;
        } else if (a == QStringLiteral("--rule") && i + 1 < args.size()) {
            MappingRule rule;
            if (!parseMappingRule(args.at(++i), &rule)) {
                err += QStringLiteral("规则“%1”无效，应写成 关键词=时间表！\n").arg(args.at(i)) + importUsage;
                return kTerminalUsageOrDatabaseError;
            }
            rules.append(rule);
        } else if (path.isEmpty() && !a.startsWith(QStringLiteral("--"))) {
            path = a;
        } else {
            err += importUsage;
            return kTerminalUsageOrDatabaseError;
        }
    }
    if (path.isEmpty()) {
        err += importUsage;
        return kTerminalUsageOrDatabaseError;
    }
    const QDate today = appClock().now().date();
    // Only events from today to two years ahead are read.
    const CalendarFile file = readCalendarFile(path, today, today.addYears(2));
    if (!file.ok) {
        err += QStringLiteral("日历文件无法导入：%1\n").arg(file.errorText());
        return kTerminalUsageOrDatabaseError;
    }

    Tdbhouse db;
    QString why;
    const QString dbPath = programPath(QStringLiteral("dat/qvrDemo.db"));
    // The preview reads only; the import opens the database as the program does (upgrading
    // it when older) and writes to the timetable server when the player uses one.
    if (!(apply ? db.open(dbPath, &why) : db.openReadOnly(dbPath, &why))) {
        err += QStringLiteral("数据库无法打开：%1\n").arg(why);
        return kTerminalUsageOrDatabaseError;
    }
    try {
        if (apply) {
            // The server is attached only when applying, and connected at once, so a server that
            // cannot be reached stops the import before anything is written.
            db.attachServer(serverFromSettings(appSettings()));
            if (db.server() && !db.server()->connect(&why)) {
                err += Tdbhouse::kCannotSaveText + QStringLiteral("（%1）\n").arg(why);
                return kTerminalUsageOrDatabaseError;
            }
        }
        LocalSource local(db.connectionName());
        // When applying, writes go through the database itself, which may reach the server; the
        // preview reads the local connection only.
        StoreSource &source = apply ? static_cast<StoreSource &>(db) : local;
        CalendarStore calendar(source);
        CalendarImport import = previewImport(calendar, file.events, rules);
        import.pastLeftOut = file.pastLeftOut;
        out += importPreviewText(import);
        if (!apply) {
            out += QStringLiteral("（只是预览，没有写入；加上 --apply 才导入）\n");
            return 0;
        }
        // added counts date records written, while changes counts the dates the preview found
        // changed.
        const int added = applyImport(calendar, import);
        out += QStringLiteral("已导入：写入%1条日期记录，%2个日期已改变。\n").arg(added).arg(import.changes.size());
        return 0;
    } catch (const std::exception &e) {
        err += QStringLiteral("数据库错误，没有导入：%1\n").arg(QString::fromUtf8(e.what()));
        return kTerminalUsageOrDatabaseError;
    }
}

} // namespace

bool isTerminalMode(const QStringList &args)
{
    return !args.isEmpty()
           && (args.first() == QStringLiteral("--check") || args.first() == QStringLiteral("--log")
               || args.first() == importOption);
}

int runTerminalMode(const QStringList &args, QString &out, QString &err, const BoxProbes &box)
{
    if (!args.isEmpty() && args.first() == importOption)
        return runCalendarImport(args, out, err);
    // Besides the mode, at most one argument, the date, is taken.
    if (!isTerminalMode(args) || args.size() > 2) {
        err += usage;
        return kTerminalUsageOrDatabaseError;
    }
    const bool check = args.first() == QStringLiteral("--check");
    const QDate today = appClock().now().date();
    // --check defaults to tomorrow and --log to today; a given yyyy-MM-dd date replaces either,
    // and one that does not exist is refused.
    QDate date = check ? today.addDays(1) : today;
    if (args.size() == 2) {
        date = QDate::fromString(args.at(1), QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid()) {
            err += QStringLiteral("日期“%1”无效！\n").arg(args.at(1)) + usage;
            return kTerminalUsageOrDatabaseError;
        }
    }

    Tdbhouse db;
    QString why;
    if (!db.openReadOnly(programPath(QStringLiteral("dat/qvrDemo.db")), &why)) {
        err += QStringLiteral("数据库无法打开：%1\n").arg(why);
        return kTerminalUsageOrDatabaseError;
    }
    try {
        if (check) {
            // Which database this player uses and how old its copy of the shared tables is
            // (the server itself is not asked: the check reads what the player would resolve).
            db.attachServer(serverFromSettings(appSettings()));
            out += QStringLiteral("数据库：%1\n").arg(databaseDescription(db));
            const QString mirror = mirrorDescription(db, appClock().now());
            if (!mirror.isEmpty())
                out += mirror + QLatin1Char('\n');
            // The box: its clock and the room left for the program folder.
            const ClockState clock = box.clock ? box.clock() : readClockState();
            out += QStringLiteral("时钟：%1\n").arg(clock.text());
            const qint64 free = box.freeBytes ? box.freeBytes(programFolder()) : freeDiskBytes(programFolder());
            // A negative size means unknown and leaves out the disk line; the size is printed in
            // whole MB, so 1610612736 bytes shows as 1536.
            if (free >= 0)
                out += QStringLiteral("磁盘：程序文件夹所在的磁盘还有%1 MB可用空间\n").arg(free / (1024 * 1024));
            MediaFolderScanner scanner;
            CheckProbes probes;
            probes.scanner = &scanner;
            // The probes reuse the values already printed, so the report's problems agree with the
            // lines above it.
            probes.clockProblem = [clock] { return clockProblem(clock); };
            probes.diskProblem = [free] { return diskSpaceProblem(programFolder(), free); };
            LocalSource local(db.connectionName());
            const DayCheck result = checkDay(local, date, probes);
            out += checkReportText(result);
            // Exit 0 when the check finds nothing, 1 otherwise.
            return result.ok() ? kCheckAllWell : kCheckFoundProblems;
        }
        // A database below schema 2 has no log yet: only the CSV without rows is printed, and the
        // exit is still 0.
        if (db.schemaVersion() < 2) {
            out += AsRunLog::csv({}); // the log is made by the program's first start
            return 0;
        }
        AsRunLog log(&db);
        out += AsRunLog::csv(log.day(date));
        return 0;
    } catch (const std::exception &e) {
        err += QStringLiteral("数据库无法读取：%1\n").arg(QString::fromUtf8(e.what()));
        return kTerminalUsageOrDatabaseError;
    }
}
