#pragma once
// What went to the sound device while something played: the proof that a bell rang.
// Measured where the samples leave for the device, after the volume: by the audio library
// for MP3 and WAV (svGetMp3Level), by GStreamer's `level` element for the media layer and
// network streams (LevelMeter). The players report one value per track (or per stretch of
// a stream); the bell core adds the values of a programme up and writes the sum into the
// programme's as-run row.
//
// A plain value: copied freely between threads.

#include <QMetaType>
#include <QString>

struct RingLevel
{
    // The level of silence (no sample other than 0, or nothing written); lower than any
    // 16-bit sample (-90.3 dBFS).
    static constexpr double kSilenceDbfs = -100.0;
    // A programme whose every sample stayed below this level played nothing one can hear.
    static constexpr double kSilentBelowDbfs = -60.0;

    double seconds = 0;                // audio handed to the device
    double peakDbfs = kSilenceDbfs;    // the largest sample, dBFS (0 = full scale)
    double rmsDbfs = kSilenceDbfs;     // root mean square of every sample, dBFS
    int underruns = 0;                 // times the device ran dry
    QString deviceError;               // why the device failed while playing; empty when it did not
    double failedAfter = 0;            // seconds handed to the device before it failed

    bool deviceFailed() const { return !deviceError.isEmpty(); }
    // Every sample stayed below kSilentBelowDbfs.
    bool silent() const { return peakDbfs < kSilentBelowDbfs; }

    // Adds what played after this (the next track, the next stretch of a stream): seconds
    // and underruns add up, the peak is the larger, the RMS is that of all samples together
    // (weighted by their seconds), and the first failure is kept, its seconds counted
    // from the start of the first value.
    void add(const RingLevel &next);

    // "12.3秒，峰值-6.0 dBFS，有效值-9.0 dBFS" with ", 1次断音" and the failure when there was one.
    QString text() const;

    bool operator==(const RingLevel &) const = default;
};
Q_DECLARE_METATYPE(RingLevel)

// A level in dBFS as the logs write it: "-6.0 dBFS", "无声" for silence.
QString dbfsText(double dbfs);
