/*
 * Turns calendar text into dated occurrences, and those into calendar ranges. parseCalendar
 * decodes the bytes and joins folded lines, keeping their file line numbers (unfold). It checks
 * BEGIN/END nesting itself (scanBlocks) so that a broken file is refused with a line, then lets
 * libical parse the text and walks each VEVENT: its start, the days it spans, its EXDATEs and its
 * RRULE between `from` and `until`. A single bad event refuses the whole file. previewImport maps
 * the events through the rules and compares each covered date's day before and after, calling only
 * calendar.rules; applyImport then adds the ranges.
 */
#include "scheduler/calendar_import.h"

#include "core/logging.h"
#include "core/time_helpers.h"

#include <QFile>
#include <QMap>
#include <QStringDecoder>
#include <QTimeZone>

#include <libical/ical.h>

#include <algorithm>
#include <memory>

namespace {

// The file's lines with folded lines joined, each with the number of its first line, so that
// a fault libical reports can be shown where the user finds it.
struct Lines
{
    // text and number run in step: number[i] is the 1-based file line on which text[i] began.
    QStringList text;
    QList<int> number;

    // Searches indexes from `from` up to, but not including, `to` (`to` < 0 means the end) for a
    // line containing needle in any case. Returns that line's file number, or 0 when none matches,
    // and errorText shows 0 as no line.
    int find(const QString &needle, int from = 0, int to = -1) const
    {
        if (to < 0)
            to = int(text.size());
        for (int i = from; i < to && i < text.size(); ++i)
            if (text.at(i).contains(needle, Qt::CaseInsensitive))
                return number.at(i);
        return 0;
    }
};

// Splits at '\n' and drops a trailing '\r'. A line starting with a space or tab is appended to the
// line before without its first character, so "SUMMARY:ab" followed by " cd" becomes one entry
// "SUMMARY:abcd", numbered with the first line. Blank lines stay as entries, and a continuation
// before any line stays an entry of its own.
Lines unfold(const QString &content)
{
    Lines out;
    const QStringList raw = content.split(QLatin1Char('\n'));
    for (int i = 0; i < raw.size(); ++i) {
        QString line = raw.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if ((line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))) && !out.text.isEmpty()) {
            out.text.last() += line.mid(1);
            continue;
        }
        out.text.append(line);
        out.number.append(i + 1);
    }
    return out;
}

// Where each VEVENT begins and ends (line indexes into Lines), in file order; or why the
// nesting of BEGIN and END is broken.
struct Blocks
{
    // Each pair holds the indexes of a VEVENT's BEGIN and END lines, added when its END is
    // reached.
    QList<QPair<int, int>> events;
    QString error;
    // The file line of error; 0 when the error concerns the whole file.
    int line = 0;
};

// Keeps a stack of open component names with their indexes, and an END must name the innermost
// open one. The first non-blank line must be BEGIN:VCALENDAR. The scan stops at the first fault,
// so error names only that one.
Blocks scanBlocks(const Lines &lines)
{
    Blocks b;
    QList<QPair<QString, int>> open;
    bool seenCalendar = false;
    for (int i = 0; i < lines.text.size(); ++i) {
        const QString t = lines.text.at(i).trimmed();
        if (t.isEmpty())
            continue;
        if (!seenCalendar && !t.startsWith(QStringLiteral("BEGIN:VCALENDAR"), Qt::CaseInsensitive)) {
            b.error = QStringLiteral("不是日历文件（应以 BEGIN:VCALENDAR 开始）");
            b.line = lines.number.at(i);
            return b;
        }
        if (t.startsWith(QStringLiteral("BEGIN:"), Qt::CaseInsensitive)) {
            seenCalendar = true;
            // Names are compared in upper case, so "END:vevent" closes "BEGIN:VEVENT".
            open.append({t.mid(6).trimmed().toUpper(), i});
        } else if (t.startsWith(QStringLiteral("END:"), Qt::CaseInsensitive)) {
            const QString name = t.mid(4).trimmed().toUpper();
            if (open.isEmpty() || open.last().first != name) {
                b.error = open.isEmpty() ? QStringLiteral("多余的 END:%1").arg(name)
                                         : QStringLiteral("END:%1 与 BEGIN:%2 不配对").arg(name, open.last().first);
                b.line = lines.number.at(i);
                return b;
            }
            if (name == QStringLiteral("VEVENT"))
                b.events.append({open.last().second, i});
            open.removeLast();
        }
    }
    // Reached only when every line was blank, since any other first line returns above.
    if (!seenCalendar) {
        b.error = QStringLiteral("文件是空的，不是日历文件");
        return b;
    }
    if (!open.isEmpty()) {
        b.error = QStringLiteral("BEGIN:%1 没有结束（缺少 END:%1）").arg(open.last().first);
        // An unclosed block is reported at the BEGIN line of the innermost one still open.
        b.line = lines.number.at(open.last().second);
    }
    return b;
}

// The first fault libical noted in a component or below it ("" when none).
QString firstParseError(icalcomponent *c)
{
    // Returns with the first X-LIC-ERROR property of c itself. Otherwise it searches subcomponents
    // depth first, so a fault on the calendar is named before one inside an event.
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY))
        return QString::fromUtf8(icalproperty_get_xlicerror(p));
    for (icalcomponent *s = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); s;
         s = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        const QString e = firstParseError(s);
        if (!e.isEmpty())
            return e;
    }
    return {};
}

// Gathers VEVENTs depth first, in the order libical holds them; the subcomponents of a VEVENT are
// not searched.
void collectEvents(icalcomponent *c, QList<icalcomponent *> &out)
{
    for (icalcomponent *s = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); s;
         s = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        if (icalcomponent_isa(s) == ICAL_VEVENT_COMPONENT)
            out.append(s);
        else
            collectEvents(s, out);
    }
}

// An empty TZID, or one that nothing matches, gives an invalid zone, which localOf treats as
// floating time.
QTimeZone zoneOf(const QString &tzid)
{
    if (tzid.isEmpty())
        return {};
    // "Asia/Shanghai"; Thunderbird's "/mozilla.org/20050126_1/Asia/Shanghai"; Outlook's
    // Windows names ("China Standard Time").
    QStringList parts = tzid.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Drops leading path segments until the rest names a zone Qt knows. The Thunderbird form is
    // tried whole, then without "mozilla.org", then without its next segment, and then
    // "Asia/Shanghai" is found.
    while (!parts.isEmpty()) {
        const QTimeZone z(parts.join(QLatin1Char('/')).toUtf8());
        if (z.isValid())
            return z;
        parts.removeFirst();
    }
    // The whole TZID is taken as a Windows zone name only when no suffix of it is known.
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(tzid.toUtf8());
    return iana.isEmpty() ? QTimeZone() : QTimeZone(iana);
}

// A value of the file as a local date and time; an all-day value at midnight. Invalid when the
// date does not exist.
QDateTime localOf(const icaltimetype &t, const QTimeZone &zone)
{
    // The fields come straight from libical's structure; a day such as 30 February makes the date
    // invalid, and the callers refuse the file.
    const QDate d(t.year, t.month, t.day);
    if (!d.isValid())
        return {};
    // All-day values carry no zone and stay the same date wherever they are read.
    if (t.is_date)
        return QDateTime(d, QTime(0, 0));
    const QTime tm(t.hour, t.minute, t.second);
    if (!tm.isValid())
        return {};
    // UTC and zoned times are converted to the local zone, so 23:30 UTC on the 1st becomes 07:30
    // on the 2nd at UTC+8, and the occurrence lands on the 2nd.
    if (icaltime_is_utc(t))
        return QDateTime(d, tm, QTimeZone::utc()).toLocalTime();
    if (zone.isValid())
        return QDateTime(d, tm, zone).toLocalTime();
    return QDateTime(d, tm); // floating: the local time wherever it is read
}

QString tzidOf(icalproperty *p)
{
    // The TZID parameter of a DTSTART, DTEND or EXDATE; a null property gives an empty id.
    icalparameter *param = p ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr;
    return param ? QString::fromUtf8(icalparameter_get_tzid(param)) : QString();
}

// Lets unique_ptr free the parsed tree on every return of parseCalendar; the event pointers
// gathered from the tree are used only before that.
struct ComponentDeleter
{
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};

// The most RRULE steps taken per event, counting occurrences excluded or left out as past; it ends
// the loop even when `until` is far away.
constexpr int kMaxOccurrences = 5000;

} // namespace

QString CalendarFile::errorText() const
{
    return line > 0 ? QStringLiteral("第%1行：%2").arg(line).arg(error) : error;
}

// Every failure goes through refuse, which also clears the events gathered so far, so a refused
// file carries no partial list. On success ok is set and the occurrences are sorted by their first
// day.
CalendarFile parseCalendar(const QByteArray &bytes, const QDate &from, const QDate &until)
{
    CalendarFile file;
    auto refuse = [&](const QString &why, int line) {
        file.ok = false;
        file.error = why;
        file.line = line;
        file.events.clear();
        return file;
    };
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString content = utf8(bytes);
    // Bytes that are not valid UTF-8 are decoded again as GB18030, or as Latin-1 when Qt has no
    // GB18030 codec.
    if (utf8.hasError()) {
        QStringDecoder gb(QStringConverter::encodingForName("GB18030").value_or(QStringConverter::Latin1));
        content = gb(bytes);
    }
    const Lines lines = unfold(content);
    // Runs before libical so that a broken nesting is refused with the line of the fault.
    const Blocks blocks = scanBlocks(lines);
    if (!blocks.error.isEmpty())
        return refuse(blocks.error, blocks.line);

    // libical gets the decoded text encoded again as UTF-8, so a GB18030 file reaches it as UTF-8.
    const QByteArray utf8Text = content.toUtf8();
    std::unique_ptr<icalcomponent, ComponentDeleter> root(icalparser_parse_string(utf8Text.constData()));
    if (!root)
        return refuse(QStringLiteral("无法识别的日历文件"), 0);
    const QString parseError = firstParseError(root.get());
    if (!parseError.isEmpty()) {
        // libical ends its text with the content it could not read.
        const QString what = parseError.section(QStringLiteral(": "), -1).trimmed();
        // The line shown is the first line that contains the unreadable content. When no line
        // does, find returns 0 and the message has no line.
        return refuse(QStringLiteral("内容无法识别（%1）").arg(parseError.simplified()), lines.find(what));
    }

    QList<icalcomponent *> events;
    collectEvents(root.get(), events);
    for (int n = 0; n < events.size(); ++n) {
        icalcomponent *ev = events.at(n);
        // The n-th VEVENT from libical is taken as the n-th block the scan found; when there is no
        // such block, the whole file is searched for its lines.
        const QPair<int, int> block = blocks.events.value(n, {0, int(lines.text.size())});
        const int beginLine = lines.number.value(block.first);
        auto lineOf = [&](const QString &prefix) {
            // Searches the event's own lines, its END included, and falls back to its BEGIN line
            // when the property is not written there.
            const int l = lines.find(prefix, block.first, block.second + 1);
            return l > 0 ? l : beginLine;
        };
        // Cancelled events are dropped without being counted anywhere.
        if (icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED)
            continue;
        icalproperty *startProp = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
        if (!startProp)
            return refuse(QStringLiteral("事件没有开始日期（DTSTART）"), beginLine);
        const icaltimetype start = icalproperty_get_dtstart(startProp);
        const QTimeZone zone = zoneOf(tzidOf(startProp));
        const QDateTime startAt = localOf(start, zone);
        if (!startAt.isValid())
            return refuse(QStringLiteral("开始日期无效"), lineOf(QStringLiteral("DTSTART")));

        // The days one occurrence covers, as a count of days after its first.
        int span = 0;
        // Example: an all-day DTSTART on the 20th and DTEND on the 22nd give the midnights of the
        // 20th and 22nd. One second before the end is on the 21st, so span is 1 and the days are
        // the 20th and 21st. A 09:00–10:00 event gives span 0, as does an end equal to its start.
        if (icalproperty *endProp = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
            // The end may name a zone of its own; it is turned into local time like the start, so
            // both are compared in one zone.
            const QDateTime endAt = localOf(icalproperty_get_dtend(endProp), zoneOf(tzidOf(endProp)));
            if (!endAt.isValid())
                return refuse(QStringLiteral("结束日期无效"), lineOf(QStringLiteral("DTEND")));
            if (endAt < startAt)
                return refuse(QStringLiteral("结束日期早于开始日期"), lineOf(QStringLiteral("DTEND")));
            // The end is exclusive: an all-day event ends at the midnight after its last day,
            // a timed one the second before its end is the last it covers.
            if (endAt > startAt)
                span = int(startAt.date().daysTo(endAt.addSecs(-1).date()));
        } else if (icalproperty *durProp = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY)) {
            // DURATION is read only when there is no DTEND, and a zero or negative one leaves span
            // at 0. For example, 86400 seconds from a midnight start gives span 0, because the
            // last second is 23:59:59 on the same day.
            const int secs = icaldurationtype_as_int(icalproperty_get_duration(durProp));
            if (secs > 0)
                span = int(startAt.date().daysTo(startAt.addSecs(secs - 1).date()));
        }
        const QString summary = QString::fromUtf8(icalcomponent_get_summary(ev)).trimmed();

        QList<QDate> excluded;
        for (icalproperty *p = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY)) {
            // An EXDATE excludes by local date only, so it removes any occurrence starting on that
            // day, whatever its time.
            const QDateTime ex = localOf(icalproperty_get_exdate(p), zoneOf(tzidOf(p)));
            if (!ex.isValid())
                return refuse(QStringLiteral("EXDATE 日期无效"), lineOf(QStringLiteral("EXDATE")));
            excluded.append(ex.date());
        }

        // An occurrence whose last day is before `from` is counted in pastLeftOut instead of kept.
        // One excluded by EXDATE is neither kept nor counted. Each kept occurrence carries the
        // line of its event's BEGIN:VEVENT.
        auto add = [&](const QDate &first) {
            if (excluded.contains(first))
                return;
            const QDate last = first.addDays(span);
            if (last < from) {
                ++file.pastLeftOut;
                return;
            }
            file.events.append({first, last, summary, beginLine});
        };
        icalproperty *ruleProp = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
        if (!ruleProp) {
            // A single event is kept without a check against `until`; only repeats are cut at it.
            add(startAt.date());
            continue;
        }
        const icalrecurrencetype rule = icalproperty_get_rrule(ruleProp);
        // The iterator starts from libical's own start value, so occurrences keep its time of day.
        icalrecur_iterator *it = icalrecur_iterator_new(rule, start);
        if (!it)
            return refuse(QStringLiteral("重复规则（RRULE）无法识别"), lineOf(QStringLiteral("RRULE")));
        // A repeat that began long ago starts at the first occurrence that can still cover
        // `from` (libical cannot skip ahead in a rule with COUNT, which is bounded anyway).
        const QDate skipTo = from.addDays(-span - 1);
        // Example: with `from` on the 10th and span 1, skipTo is the 8th. An occurrence on the
        // 9th, which still covers the 10th, is therefore produced. Only the date is moved; the
        // time of day of start is kept.
        if (rule.count == 0 && startAt.date() < skipTo) {
            icaltimetype at = start;
            at.year = skipTo.year();
            at.month = skipTo.month();
            at.day = skipTo.day();
            icalrecur_iterator_set_start(it, at);
        }
        // Stops when the rule ends, when an occurrence falls after `until` or on a date that does
        // not exist, or after kMaxOccurrences steps.
        for (int count = 0; count < kMaxOccurrences; ++count) {
            const icaltimetype next = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(next))
                break;
            // Occurrences are read in the start's zone, because the iterator runs from the start
            // value.
            const QDateTime at = localOf(next, zone);
            if (!at.isValid() || at.date() > until)
                break;
            add(at.date());
        }
        // Freed on every way out of the loop; the returns above happen before the iterator exists.
        icalrecur_iterator_free(it);
    }
    file.ok = true;
    // Occurrences of all events are ordered by first day; std::sort sets no order among equal
    // days.
    std::sort(file.events.begin(), file.events.end(),
              [](const CalendarEvent &a, const CalendarEvent &b) { return a.first < b.first; });
    return file;
}

CalendarFile readCalendarFile(const QString &path, const QDate &from, const QDate &until)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        CalendarFile file;
        file.error = QStringLiteral("文件无法读取：%1（%2）").arg(path, f.errorString());
        return file;
    }
    return parseCalendar(f.readAll(), from, until);
}

bool parseMappingRule(const QString &text, MappingRule *rule)
{
    // Splits at the first '=', so "a=b=c" gives word "a" and timetable "b=c". No '=', or '=' at
    // the start, returns false and leaves rule untouched; otherwise rule is filled even when a
    // trimmed side is empty.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    rule->word = text.left(eq).trimmed();
    rule->timetable = text.mid(eq + 1).trimmed();
    return !rule->word.isEmpty() && !rule->timetable.isEmpty();
}

// Each event becomes one range over its days with the summary as note. The first rule whose word
// occurs in the summary, compared case-sensitively, makes the range special with that rule's
// timetable in sjmc. A rule with an empty word never matches.
CalendarRange mapEvent(const CalendarEvent &event, const QList<MappingRule> &rules)
{
    CalendarRange r;
    r.first = event.first;
    r.last = event.last;
    r.note = event.summary;
    r.kind = DayKind::holiday;
    for (const MappingRule &rule : rules) {
        if (!rule.word.isEmpty() && event.summary.contains(rule.word)) {
            r.kind = DayKind::special;
            r.sjmc = rule.timetable;
            break;
        }
    }
    return r;
}

// Builds one range per event. It then compares each covered date under the calendar's current
// rules and under those rules with the new ranges added. Only dates that differ become changes, in
// date order because QMap keeps its keys sorted. An empty list returns an empty import without
// reading the calendar.
CalendarImport previewImport(CalendarStore &calendar, const QList<CalendarEvent> &events,
                             const QList<MappingRule> &rules)
{
    CalendarImport import;
    if (events.isEmpty())
        return import;
    QDate first = events.first().first;
    QDate last = events.first().last;
    QMap<QDate, QString> summaries;
    for (const CalendarEvent &e : events) {
        import.ranges.append(mapEvent(e, rules));
        first = std::min(first, e.first);
        last = std::max(last, e.last);
        // A date covered by several events keeps the summary of the last of them in list order,
        // and dates counts each date once.
        for (QDate d = e.first; d <= e.last; d = d.addDays(1))
            summaries[d] = e.summary;
    }
    // Rules are read only from the earliest first day to the latest last day, which holds every
    // date compared below.
    const CalendarRules now = calendar.rules(first, last);
    CalendarRules after = now;
    // The imported ranges come after everything the calendar holds, as they would be added.
    int iid = 0;
    // With existing ranges numbered 3 and 7, the imported ranges get 8, 9 and on, so dayOf sees
    // them as added last.
    for (const CalendarRange &r : now.ranges)
        iid = std::max(iid, r.iid);
    for (CalendarRange r : import.ranges) {
        r.iid = ++iid;
        after.ranges.append(r);
    }
    import.dates = int(summaries.size());
    for (auto it = summaries.cbegin(); it != summaries.cend(); ++it) {
        const DayAssignment before = now.dayOf(it.key());
        const DayAssignment then = after.dayOf(it.key());
        if (!(before == then))
            import.changes.append({it.key(), before, then, it.value()});
    }
    return import;
}

int applyImport(CalendarStore &calendar, const CalendarImport &import)
{
    // The count is the store's answer; the preview's ranges are passed on as they stand.
    const int added = calendar.addRanges(import.ranges);
    qCInfo(lcDb).noquote() << QStringLiteral("calendar import: %1 ranges added").arg(added);
    return added;
}

QString importPreviewText(const CalendarImport &import)
{
    // The heading gives the number of dates and of changed dates, with a note on past occurrences
    // only when some were left out. Each change line gives the date, its current weekday and both
    // descriptions; summaries are not shown.
    QString out = QStringLiteral("文件中有%1个日期，其中%2个日期会改变").arg(import.dates).arg(import.changes.size());
    if (import.pastLeftOut > 0)
        out += QStringLiteral("（已过去的%1个日程不导入）").arg(import.pastLeftOut);
    out += QStringLiteral("：\n");
    for (const PreviewDay &d : import.changes)
        out += QStringLiteral("%1 %2  %3 → %4\n")
                   .arg(d.date.toString(QStringLiteral("yyyy-MM-dd")), d.now.weekday, d.now.describe(),
                        d.after.describe());
    return out;
}
