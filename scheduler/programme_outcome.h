#pragma once

// What became of the programme the dispatcher started last: whether any of its items
// sounded, and if none did, why; and what went to the sound device while it played. The
// play-list filling states what it could not find; the player adapter and the stream
// player report what they could not play and what they measured. The end watcher reads it
// to mark the entry "已播放", "未能播放" or "播放无声".
//
// Reports that arrive while no programme is being watched (before the first start, after
// the end) are kept until the next begin() clears them; they do no harm.

#include "core/ring_level.h"

#include <QString>

#include <functional>
#include <optional>

// What a player tells about the items of the programme it plays.
class ProgrammeReports
{
public:
    virtual ~ProgrammeReports() = default;
    // An item of the play list began to sound.
    virtual void itemPlayed(const QString &path) = 0;
    // An item could not be played (refused or undecodable), with the reason as the user
    // should read it.
    virtual void itemFailed(const QString &path, const QString &reason) = 0;
    // The sound output could not be opened.
    virtual void outputFailed() = 0;
    // The stream player: the address delivered sound.
    virtual void streamPlayed() = 0;
    // The stream player: the stream could not be reached or broke before it sounded;
    // `detail` (the media layer's words) goes to the program's log only.
    virtual void streamFailed(const QString &detail) = 0;
    // What went to the sound device since the player's last report of this programme: at
    // the end of each track, when the programme is stopped (before the stop returns), and
    // when the device fails; a stream may report stretches in between. Reports add up
    // (RingLevel::add). A programme of which no report comes is not measured.
    virtual void levelMeasured(const RingLevel &level) = 0;
};

class ProgrammeOutcome final : public ProgrammeReports
{
public:
    // A programme starts. `stream`: a network address (it counts as played unless the
    // stream fails before it delivered sound). `fillProblem`: why the play list is empty,
    // empty when it has items.
    void begin(bool stream, const QString &fillProblem);

    void itemPlayed(const QString &path) override;
    void itemFailed(const QString &path, const QString &reason) override;
    void outputFailed() override;
    void streamPlayed() override;
    void streamFailed(const QString &detail) override;
    void levelMeasured(const RingLevel &level) override;

    // What went to the sound device, all reports added up; none when nothing was reported.
    const std::optional<RingLevel> &level() const { return level_; }

    // Whether some item of the programme sounded (or, for a stream, it did not fail).
    bool anyPlayed() const;
    // The first reason nothing played; empty when something did.
    QString reason() const;

    // Called once, when the first item of a programme sounds.
    std::function<void()> onFirstPlayed;

private:
    void fail(const QString &reason);

    bool stream_ = false;
    bool played_ = false;
    bool streamFailed_ = false;
    QString reason_;
    std::optional<RingLevel> level_;
};
