#pragma once
// The as-run log: one row of b_bfrz per event of a programme (started, stopped, failed,
// missed, skipped, manual start and stop, shutdown, resolution, clock change, a problem
// found by tomorrow's check), with the reason of a problem in plain Chinese. Whatever the
// database says, writing never throws: a failed write is logged and the programme goes on.

#include "core/ring_level.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class Tdbhouse;

// Event texts as stored in b_bfrz.sjlx.
namespace AsRunEvent {
inline const QString started = QStringLiteral("开始播放");
inline const QString stopped = QStringLiteral("停止播放");
inline const QString skipped = QStringLiteral("跳过");
inline const QString missed = QStringLiteral("错过");
inline const QString failed = QStringLiteral("未能播放");
inline const QString manualStart = QStringLiteral("手动播放");
inline const QString manualStop = QStringLiteral("手动停止");
inline const QString shutdown = QStringLiteral("关机");
inline const QString shutdownCancelled = QStringLiteral("取消关机");
inline const QString resolution = QStringLiteral("导入时间表");
inline const QString clockChanged = QStringLiteral("时钟变化");
inline const QString checked = QStringLiteral("明日检查");
inline const QString asleep = QStringLiteral("电脑休眠");
inline const QString awake = QStringLiteral("电脑唤醒");
inline const QString interrupted = QStringLiteral("节目中断");
inline const QString partial = QStringLiteral("部分未能播放");
inline const QString planEdited = QStringLiteral("时间表修改");
inline const QString databaseProblem = QStringLiteral("数据库");
// The programme ended, but what went to the sound device stayed below -60 dBFS throughout.
inline const QString silent = QStringLiteral("播放无声");
// The program was started again by systemd after its watchdog found it hung.
inline const QString restarted = QStringLiteral("重新启动");
// The wake alarm set before switching off, and whether the computer came up at it.
inline const QString wakeAlarm = QStringLiteral("开机唤醒");
inline const QString wokeUp = QStringLiteral("开机");
inline const QString console = QStringLiteral("网页控制台");
} // namespace AsRunEvent

// Reasons, as the user reads them.
namespace AsRunReason {
inline QString fileMissing(const QString &path)
{
    return QStringLiteral("文件不存在：%1").arg(path);
}
inline const QString folderEmpty = QStringLiteral("文件夹里没有可播放的文件");
inline const QString listEmpty = QStringLiteral("歌曲列表里没有可播放的歌曲");
inline const QString streamDead = QStringLiteral("网络地址无法连接");
inline const QString asleep = QStringLiteral("电脑休眠或软件未运行，错过了播放时间");
inline const QString earlierRunning = QStringLiteral("上一个节目还在播放");
inline const QString noSoundDevice = QStringLiteral("没有声卡或声卡被占用");
inline const QString clockAdjusted = QStringLiteral("系统时间被调整，错过了播放时间");
inline const QString crashed = QStringLiteral("软件意外退出，节目被中断");
inline const QString hung = QStringLiteral("软件无响应，被系统重新启动，节目被中断");
inline const QString restartedAfterHang = QStringLiteral("软件无响应超过看门狗时间，已被系统重新启动");
inline const QString automaticOff = QStringLiteral("已停止自动播放，错过了播放时间");
// What went to the sound device stayed below -60 dBFS: a silent file, the volume at 0, a
// muted channel.
inline QString silent(double peakDbfs)
{
    return QStringLiteral("播放无声：声音始终低于-60 dBFS（峰值%1）").arg(dbfsText(peakDbfs));
}
// The sound device failed while the programme played.
inline QString deviceLost(double seconds)
{
    return QStringLiteral("声音设备在播放%1秒后失效").arg(seconds, 0, 'f', 1);
}
// Songs of a list whose files are gone, by file name.
inline QString songsMissing(const QStringList &names)
{
    return QStringLiteral("歌曲列表中有%1首歌曲找不到：%2").arg(names.size()).arg(names.join(QStringLiteral("、")));
}
} // namespace AsRunReason

struct AsRunRecord
{
    QDateTime at;    // date and time, whole seconds
    QString sjmc;    // timetable
    QString jmmc;    // programme
    QString kssj;    // its start time "HH:MM:SS" (empty for events of no programme)
    QString event;   // one of AsRunEvent
    QString content; // what was played: file, folder, song list or address
    int items = -1;  // number of items in the play list; -1 when it does not apply
    QString reason;  // why it is a problem; empty when all went well
    // What went to the sound device, on the row that ends a programme whose player measured
    // it; none elsewhere.
    std::optional<RingLevel> level;

    bool isProblem() const { return !reason.isEmpty(); }
};

class AsRunLog : public QObject
{
    Q_OBJECT
public:
    // Days kept; older rows go at the day change.
    static constexpr int kKeepDays = 400;

    // Over `db`; over the program-wide data module, whichever it is at each call, when null.
    explicit AsRunLog(Tdbhouse *db = nullptr, QObject *parent = nullptr);
    // Over a connection of its own (the bell core's, on the core's thread).
    explicit AsRunLog(const QString &connectionName, QObject *parent = nullptr);

    // Writes one row. False (and a warning in the program's log) when the database refused
    // it; never throws. With a forward set, the row goes there instead (see setForward).
    bool write(const AsRunRecord &record);
    // Hands every row write() gets to `forward` (the bell core, which writes rows in order and
    // keeps them while the database refuses); none: written here. Set on the window's thread.
    void setForward(std::function<void(const AsRunRecord &)> forward) { forward_ = std::move(forward); }
    // Writes one row; throws DbError when the database refuses it (for a writer that keeps
    // the row and tries again later).
    void writeOrThrow(const AsRunRecord &record);
    // The rows of one day in the order they were written; problems only when asked.
    // Throws DbError.
    QList<AsRunRecord> day(const QDate &date, bool problemsOnly = false);
    // Whether some row of `date` names this programme already (timetable, name, start).
    bool hasEntry(const QDate &date, const QString &sjmc, const QString &jmmc, const QString &kssj);
    // Deletes the rows older than kKeepDays before `today`; the number removed, -1 on an error.
    int prune(const QDate &today);

    // The rows as CSV (UTF-8 text, a header line, fields quoted where needed); what went to
    // the sound device in the last five columns.
    static QString csv(const QList<AsRunRecord> &records);

Q_SIGNALS:
    // A row holding a problem was written.
    void problemWritten(const AsRunRecord &record);

private:
    // The connection written to; throws DbError when there is none.
    QString connection() const;

    Tdbhouse *db_ = nullptr;
    QString connectionName_;
    std::function<void(const AsRunRecord &)> forward_;
};
Q_DECLARE_METATYPE(AsRunRecord)

// The program-wide as-run log over the program-wide data module.
AsRunLog &asRunLog();
