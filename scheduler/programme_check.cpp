#include "scheduler/programme_check.h"

#include "player/folder_scan.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace {

// A window shorter than this never starts: a programme starts only before its end minus four
// seconds and never runs across midnight.
constexpr int kMinimumWindowSecs = 5;

// Volume text as a number: the program's own form ("50.5") or the desktop's ("50,5").
bool parseVolume(const QString &text, double *value)
{
    bool ok = false;
    double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        v = QLocale::system().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

QString overlapWarning(const ProgrammeDraft &d, const QList<TodayEntry> &timetable, int replacedIid)
{
    QStringList names;
    for (const TodayEntry &other : timetable) {
        if (other.sjmc != d.sjmc)
            continue;
        if (replacedIid > 0 ? other.iid == replacedIid : other.jmmc == d.jmmc)
            continue; // the row this save replaces
        const QTime otherStart = QTime::fromString(other.kssj, QStringLiteral("HH:mm:ss"));
        const QTime otherEnd = QTime::fromString(other.jssj, QStringLiteral("HH:mm:ss"));
        if (!otherStart.isValid() || !otherEnd.isValid())
            continue;
        if (d.start < otherEnd && otherStart < d.end)
            names.append(QStringLiteral("“%1”").arg(other.jmmc));
    }
    if (names.isEmpty())
        return {};
    return QStringLiteral("节目“%1”与%2的时间重叠！同一时间只播放一个节目：后开始的节目要等前一个节目结束后才播放，"
                          "来不及就不播放！")
        .arg(d.jmmc, names.join(QStringLiteral("、")));
}

} // namespace

const QStringList &programmePlayModes()
{
    static const QStringList modes = {QStringLiteral("随机播放"), QStringLiteral("顺序播放"),
                                      QStringLiteral("顺序循环")};
    return modes;
}

bool isSongListPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && dot > slash && path.mid(dot).toUpper().contains(QLatin1String("QK"));
}

ProgrammeCheck checkProgramme(const ProgrammeDraft &d, const QList<TodayEntry> &timetable, int replacedIid)
{
    ProgrammeCheck c;
    if (d.jmmc.isEmpty()) {
        c.error = QStringLiteral("节目名称不能为空！ ");
        return c;
    }
    if (d.path.isEmpty()) {
        c.error = QStringLiteral("歌曲或文件夹不能为空！ ");
        return c;
    }
    if (d.playMode.isEmpty()) {
        c.error = QStringLiteral("播放方式不能为空！ ");
        return c;
    }
    if (d.start == QTime(0, 0)) {
        c.error = QStringLiteral("开始时间要选择好！");
        return c;
    }
    if (d.end == QTime(0, 0)) {
        c.error = QStringLiteral("结束时间要选择好！");
        return c;
    }
    if (d.start.secsTo(d.end) < kMinimumWindowSecs) {
        c.error = QStringLiteral("结束时间必须晚于开始时间！");
        return c;
    }
    double volume = 100;
    if (!d.volume.isEmpty() && !parseVolume(d.volume, &volume)) {
        c.error = QStringLiteral("音量“%1”不是有效的数字！").arg(d.volume);
        return c;
    }
    QString kind = d.folderChosen           ? QStringLiteral("3")
                   : isSongListPath(d.path) ? QStringLiteral("2")
                                            : QStringLiteral("1");
    if (d.path.contains(QLatin1String("://")))
        kind = QStringLiteral("4");
    // A file or folder that is gone (moved, renamed, a typing error) would never play.
    if ((kind == QLatin1String("1") && !QFileInfo(d.path).isFile())
        || (kind == QLatin1String("3") && !QFileInfo(d.path).isDir())) {
        c.error = QStringLiteral("歌曲或文件夹不存在，请重新选择！");
        return c;
    }

    TodayEntry &p = c.programme;
    p.sjmc = d.sjmc;
    p.jmmc = d.jmmc;
    p.kssj = d.start.toString(QStringLiteral("HH:mm:ss"));
    p.jssj = d.end.toString(QStringLiteral("HH:mm:ss"));
    p.wjpath = d.path;
    p.bfsc = d.duration;
    p.yldx = volume;
    p.bffs = d.playMode;
    p.bfzt = QStringLiteral("未播放");
    p.wjbz = kind;
    p.over = QStringLiteral("N");

    const QString overlap = overlapWarning(d, timetable, replacedIid);
    if (!overlap.isEmpty())
        c.warnings.append(overlap);
    // A folder with nothing the folder programme plays (MP3, WAV, MIDI, in any subfolder) is
    // saved all the same (the files may come later), but the user hears of it now.
    if (kind == QLatin1String("3") && ScanFolderMedia(d.path).isEmpty())
        c.warnings.append(QStringLiteral("该文件夹里没有可播放的文件，到时将无法播放！"));
    return c;
}
