/*
 * Holds the outcome of one programme: begin() resets all state, the report methods fill it in as
 * the players call them, and anyPlayed(), reason() and level() read it afterwards. Only the first
 * reason given after begin() is kept, so a fill problem outranks later item failures. A stream
 * counts as played until it fails before sounding or some reason is recorded.
 */
#include "scheduler/programme_outcome.h"

#include "core/logging.h"
#include "db/as_run_log.h"

void ProgrammeOutcome::begin(bool stream, const QString &fillProblem)
{
    stream_ = stream;
    played_ = false;
    streamFailed_ = false;
    reason_ = fillProblem;
    level_.reset();
}

// Only the first played item of a run fires onFirstPlayed; later items return here without any
// effect.
void ProgrammeOutcome::itemPlayed(const QString &)
{
    if (played_)
        return;
    played_ = true;
    if (onFirstPlayed)
        onFirstPlayed();
}

void ProgrammeOutcome::itemFailed(const QString &, const QString &reason)
{
    fail(reason);
}

void ProgrammeOutcome::outputFailed()
{
    fail(AsRunReason::noSoundDevice);
}

void ProgrammeOutcome::streamPlayed()
{
    itemPlayed(QString());
}

void ProgrammeOutcome::streamFailed(const QString &detail)
{
    // A break after the stream has sounded still records a reason, but anyPlayed() stays true
    // because played_ is already set.
    if (!played_)
        streamFailed_ = true;
    // The media layer's detail is in English: the program's log keeps it, the as-run log
    // says it in Chinese.
    if (!detail.isEmpty())
        qCWarning(lcScheduler).noquote() << QStringLiteral("network programme failed: %1").arg(detail);
    fail(AsRunReason::streamDead);
}

void ProgrammeOutcome::levelMeasured(const RingLevel &level)
{
    if (!level_)
        level_ = RingLevel();
    level_->add(level);
}

void ProgrammeOutcome::fail(const QString &reason)
{
    if (reason_.isEmpty())
        reason_ = reason;
}

bool ProgrammeOutcome::anyPlayed() const
{
    if (played_)
        return true;
    return stream_ && !streamFailed_ && reason_.isEmpty();
}

QString ProgrammeOutcome::reason() const
{
    return anyPlayed() ? QString() : reason_;
}
