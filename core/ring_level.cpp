/*
 * Combines and formats the levels the players report. Levels in dBFS are converted to power,
 * averaged by seconds and converted back, so add() yields the RMS of all the samples together.
 */
#include "core/ring_level.h"

#include <algorithm>
#include <cmath>

namespace {

// Mean square (a power ratio to full scale) of a level in dBFS; 0 for silence.
double power(double dbfs)
{
    return dbfs <= RingLevel::kSilenceDbfs ? 0.0 : std::pow(10.0, dbfs / 10.0);
}

double dbfsOfPower(double p)
{
    return p > 0 ? std::max(RingLevel::kSilenceDbfs, 10.0 * std::log10(p)) : RingLevel::kSilenceDbfs;
}

} // namespace

void RingLevel::add(const RingLevel &next)
{
    const double total = seconds + next.seconds;
    if (total > 0)
        rmsDbfs = dbfsOfPower((power(rmsDbfs) * seconds + power(next.rmsDbfs) * next.seconds) / total);
    else
        rmsDbfs = std::max(rmsDbfs, next.rmsDbfs);
    peakDbfs = std::max(peakDbfs, next.peakDbfs);
    if (!deviceFailed() && next.deviceFailed()) {
        deviceError = next.deviceError;
        // This must come before seconds is updated, so the failure time counts from the start of
        // this value.
        failedAfter = seconds + next.failedAfter;
    }
    seconds = total;
    underruns += next.underruns;
}

QString dbfsText(double dbfs)
{
    if (dbfs <= RingLevel::kSilenceDbfs)
        return QStringLiteral("无声");
    return QStringLiteral("%1 dBFS").arg(dbfs, 0, 'f', 1);
}

QString RingLevel::text() const
{
    QString out = QStringLiteral("%1秒，峰值%2，有效值%3")
                      .arg(seconds, 0, 'f', 1)
                      .arg(dbfsText(peakDbfs), dbfsText(rmsDbfs));
    if (underruns > 0)
        out += QStringLiteral("，%1次断音").arg(underruns);
    if (deviceFailed())
        out += QStringLiteral("，声音设备在%1秒后失效（%2）").arg(failedAfter, 0, 'f', 1).arg(deviceError);
    return out;
}
