/*
 * Turns a radar's test frames into an antenna verdict: frameArrived() picks a run of 100 or 200
 * frames from the gap between frames, and grade() converts each frame's offset and range into an
 * angle, counts it and, once the run is long enough, decides pass, NG or reversed board; begin()
 * clears the counts between runs.
 */
#include "antennagrader.h"

#include <QCoreApplication>

#include <cmath>

QString verdictText(TestVerdict verdict)
{
    switch (verdict) {
    case TestVerdict::Pass:
        return QStringLiteral("PASS");
    case TestVerdict::Fail:
        return QStringLiteral("NG");
    case TestVerdict::BoardReversed:
        // Only this verdict goes through translation, in the MainWindow context; Running gives an
        // empty string.
        return QCoreApplication::translate("MainWindow", "PCB板装反");
    case TestVerdict::Running:
        break;
    }
    return QString();
}

QString verdictName(TestVerdict verdict)
{
    if (verdict == TestVerdict::BoardReversed)
        return QStringLiteral("PCB板装反");
    return verdictText(verdict);
}

float antennaAngleDegrees(float x, float r)
{
    constexpr float kDegreesPerRadian = float(180.0 / M_PI);
    // For example x = 1, r = 2 gives asin(0.5), which is 30 degrees.
    return std::asin(x / r) * kDegreesPerRadian;
}

void AntennaRun::begin()
{
    testFrames = 0;
    goodFrames = 0;
    negativeFrames = 0;
    runLength = kSlowRunFrames;
}

void AntennaRun::frameArrived(qint64 nowMs)
{
    // Compared on the low 32 bits, as a signed gap, so it is wrap-safe.
    const qint32 gap = qint32(quint32(quint64(nowMs)) - quint32(quint64(lastFrameTime)));
    // Frames 50 ms apart give a run of 200 frames, and frames 100 ms apart give 100.
    runLength = gap <= kFastFrameGapMs ? kFastRunFrames : kSlowRunFrames;
    lastFrameTime = nowMs;
}

AntennaRun::Graded AntennaRun::grade(float x, float r, const Target &target)
{
    Graded graded;
    ++testFrames;
    graded.angleDeg = antennaAngleDegrees(x, r);
    graded.good = std::abs(double(graded.angleDeg) - target.angleDeg) < kAngleToleranceDeg
        && std::abs(double(r) - target.rangeM) < kRangeToleranceM;
    if (graded.good)
        ++goodFrames;
    if (graded.angleDeg < 0)
        ++negativeFrames;
    if (testFrames < runLength)
        return graded;

    // With 100 frames `needed` is 95, so at least 96 good frames are needed to pass; with
    // checkAntenna at least 96 negative angles are needed too, or else the board is reversed. The
    // counts are not reset here, so every later call also gives a verdict until begin().
    const quint32 needed = runLength - kAllowedMisses;
    if (goodFrames <= needed)
        graded.verdict = TestVerdict::Fail;
    else if (target.checkAntenna && negativeFrames <= needed)
        graded.verdict = TestVerdict::BoardReversed;
    else
        graded.verdict = TestVerdict::Pass;
    return graded;
}
