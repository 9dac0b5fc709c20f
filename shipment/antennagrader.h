#pragma once

#include <QString>
#include <QtGlobal>

// Outcome of an antenna direction test run.
enum class TestVerdict {
    Running,
    Pass,
    Fail, // too few frames within tolerance: "NG"
    BoardReversed, // within tolerance but on the wrong side: "PCB板装反"
};

// Text shown for a verdict; "PCB板装反" has no English form on purpose.
QString verdictText(TestVerdict verdict);
// The verdict's fixed name in files and machine-readable output, whatever the
// interface language: "PASS", "NG", "PCB板装反".
QString verdictName(TestVerdict verdict);

// The arcsine of offset over range, in degrees. Offsets beyond the range
// give NaN, which is never within tolerance and never negative.
float antennaAngleDegrees(float x, float r);

// Grades one run of test frames against the angle and distance the operator
// typed. Time is handed in, so a run can be replayed without waiting.
struct AntennaRun
{
    // Frames closer together than this mean a fast radar and a longer run.
    static constexpr qint64 kFastFrameGapMs = 70;
    static constexpr quint32 kFastRunFrames = 200;
    static constexpr quint32 kSlowRunFrames = 100;
    // A run passes with fewer than this many misses (96 of 100, 196 of 200).
    static constexpr quint32 kAllowedMisses = 5;
    static constexpr double kAngleToleranceDeg = 3.0;
    static constexpr double kRangeToleranceM = 0.3;

    // What the operator typed, read afresh for every frame.
    struct Target
    {
        double angleDeg = 0;
        double rangeM = 0;
        bool checkAntenna = false;
    };

    struct Graded
    {
        float angleDeg = 0;
        bool good = false;
        TestVerdict verdict = TestVerdict::Running;
    };

    // Starts a run (and ends one at the verdict); the time of the previous
    // frame is kept.
    void begin();
    // Every test frame that arrives, graded or not, sets the run length from
    // the gap to the one before; the length at the last frame decides the end.
    void frameArrived(qint64 nowMs);
    // Grades one frame; the verdict is given once `runLength` frames are graded.
    Graded grade(float x, float r, const Target &target);

    quint32 testFrames = 0;
    quint32 goodFrames = 0;
    quint32 negativeFrames = 0;
    quint32 runLength = kSlowRunFrames;
    qint64 lastFrameTime = 0;
};
