/*
 * Checks the antenna grading rules: the angle worked out from a lateral offset and a range, the
 * per-frame tolerance, how long a run is, and which verdict ends it. Each test makes an
 * `AntennaRun`, calls `begin()`, then for every frame calls `frameArrived(time)` and then
 * `grade(x, r, target)`. The helper `offsetFor` turns a wanted angle into the offset `grade`
 * expects. The gap between frame times sets `runLength`, and the verdict stays Running until the
 * last frame of the run.
 */
#include "antennagrader.h"

#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(TestVerdict)

namespace {

// The offset that puts a target at `angleDeg` for range `r`.
float offsetFor(double angleDeg, double r)
{
    // Inverse of the angle the code under test works out: x = r·sin(angle), so asin(x/r) gives
    // back the angle. For example, 30° at r = 2 gives x = 1.0.
    return float(r * std::sin(angleDeg * M_PI / 180.0));
}

} // namespace

class tst_AntennaGrader : public QObject
{
    Q_OBJECT

private slots:
    void angleInDegrees_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("r");
        QTest::addColumn<float>("angle");
        QTest::newRow("straight ahead") << 0.0f << 5.0f << 0.0f;
        // asin(1/2) is exactly 30°, and the sign of x carries over to the angle.
        QTest::newRow("half the range to the right is 30 degrees") << 1.0f << 2.0f << 30.0f;
        QTest::newRow("half the range to the left is -30 degrees") << -1.0f << 2.0f << -30.0f;
        // x equal to r is the edge of the asin domain, asin(1) = 90°, and it is still a valid
        // angle.
        QTest::newRow("offset equal to range is 90 degrees") << 3.0f << 3.0f << 90.0f;
    }

    void angleInDegrees()
    {
        QFETCH(float, x);
        QFETCH(float, r);
        QFETCH(float, angle);
        // Compared within 1e-4 degrees because the result is a float.
        QVERIFY(std::abs(antennaAngleDegrees(x, r) - angle) < 1e-4f);
    }

    void impossibleGeometryIsNeverGood_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("r");
        // Rows with |x| > r fall outside asin's domain, and zero range gives 0/0. Each must come
        // back as a NaN angle.
        QTest::newRow("offset beyond range") << 2.0f << 1.0f;
        QTest::newRow("negative offset beyond range") << -2.0f << 1.0f;
        QTest::newRow("zero range") << 0.0f << 0.0f;
    }

    void impossibleGeometryIsNeverGood()
    {
        QFETCH(float, x);
        QFETCH(float, r);
        AntennaRun run;
        run.begin();
        // Every test calls `frameArrived` before `grade`, in that order, for each frame.
        run.frameArrived(1000);
        // The target matches r exactly and is at 0°, so only the impossible geometry can make this
        // frame not good.
        const AntennaRun::Graded graded = run.grade(x, r, {0.0, double(r), true});
        QVERIFY(std::isnan(graded.angleDeg));
        QVERIFY(!graded.good);
        // A rejected frame must not be counted as good or as a negative-side frame.
        QCOMPARE(run.goodFrames, 0u);
        QCOMPARE(run.negativeFrames, 0u);
    }

    void tolerance_data()
    {
        QTest::addColumn<double>("angleOff");
        QTest::addColumn<double>("rangeOff");
        QTest::addColumn<bool>("good");
        QTest::newRow("on target") << 0.0 << 0.0 << true;
        // The rows bracket the accepted error: 2.9° passes and 3.1° fails on either side, and 0.29
        // m passes while 0.31 m fails.
        QTest::newRow("2.9 degrees off") << 2.9 << 0.0 << true;
        QTest::newRow("3.1 degrees off") << 3.1 << 0.0 << false;
        QTest::newRow("-3.1 degrees off") << -3.1 << 0.0 << false;
        QTest::newRow("0.29 m long") << 0.0 << 0.29 << true;
        QTest::newRow("0.31 m short") << 0.0 << -0.31 << false;
    }

    void tolerance()
    {
        QFETCH(double, angleOff);
        QFETCH(double, rangeOff);
        QFETCH(bool, good);
        // The test angle is typed in degrees; 10 degrees is far outside 3 radians' reach.
        const double testAngle = 10.0;
        const double testRange = 6.0;
        AntennaRun run;
        run.begin();
        run.frameArrived(1000);
        // A range error changes r, and `offsetFor` is given the same r, so the angle stays exactly
        // testAngle + angleOff.
        const double r = testRange + rangeOff;
        const AntennaRun::Graded graded = run.grade(offsetFor(testAngle + angleOff, r), float(r),
                                                    {testAngle, testRange, false});
        QCOMPARE(graded.good, good);
        QCOMPARE(run.goodFrames, good ? 1u : 0u);
    }

    void runs_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("goodCount");
        QTest::addColumn<int>("badCount");
        QTest::addColumn<double>("targetAngle");
        QTest::addColumn<bool>("antenna");
        QTest::addColumn<TestVerdict>("verdict");

        // With a 100 ms gap a run is 100 frames. Four bad frames still pass and five give NG.
        QTest::newRow("100 ms frames: 96 of 100 good pass")
            << 100 << 96 << 4 << 0.0 << false << TestVerdict::Pass;
        QTest::newRow("100 ms frames: 95 of 100 good is NG")
            << 100 << 95 << 5 << 0.0 << false << TestVerdict::Fail;
        // 70 ms is the slowest gap that still counts as fast, giving 200 frames. Here too four bad
        // frames pass and five fail.
        QTest::newRow("70 ms is still fast: 196 of 200 pass")
            << 70 << 196 << 4 << 0.0 << false << TestVerdict::Pass;
        QTest::newRow("50 ms frames: 195 of 200 good is NG")
            << 50 << 195 << 5 << 0.0 << false << TestVerdict::Fail;
        // From a 71 ms gap on, the run is 100 frames long.
        QTest::newRow("71 ms is slow: 100 frames decide")
            << 71 << 100 << 0 << 0.0 << false << TestVerdict::Pass;
        // With the antenna check on, targets on the positive side end a clean run as
        // BoardReversed. Negative-side targets pass, and without the check the side does not
        // matter.
        QTest::newRow("antenna check, targets on the positive side: board reversed")
            << 100 << 100 << 0 << 2.0 << true << TestVerdict::BoardReversed;
        QTest::newRow("antenna check, targets on the negative side: pass")
            << 100 << 100 << 0 << -2.0 << true << TestVerdict::Pass;
        QTest::newRow("no antenna check, positive side: pass")
            << 100 << 100 << 0 << 2.0 << false << TestVerdict::Pass;
        // A run that already fails on frame count stays Fail even when the antenna side is
        // correct.
        QTest::newRow("antenna check does not rescue an NG run")
            << 100 << 90 << 10 << -2.0 << true << TestVerdict::Fail;
    }

    // Feeds frames at a fixed gap: good frames on target, bad ones a metre off,
    // and checks that the verdict comes exactly with the last frame of the run.
    void runs()
    {
        QFETCH(int, gapMs);
        QFETCH(int, goodCount);
        QFETCH(int, badCount);
        QFETCH(double, targetAngle);
        QFETCH(bool, antenna);
        QFETCH(TestVerdict, verdict);

        const double testRange = 6.0;
        AntennaRun run;
        // The frame clock is seeded, and `now` starts from `lastFrameTime` as it stands after
        // `begin()`. This makes every gap, the first one included, exactly gapMs.
        run.lastFrameTime = 1'700'000'000'000;
        run.begin();
        const AntennaRun::Target target {targetAngle, testRange, antenna};
        qint64 now = run.lastFrameTime;
        const int total = goodCount + badCount;
        for (int i = 0; i < total; ++i) {
            now += gapMs;
            run.frameArrived(now);
            // The first badCount frames are 1 m too long. That is past the range tolerance, while
            // their angle stays on target.
            const double r = i < badCount ? testRange + 1.0 : testRange;
            const AntennaRun::Graded graded
                = run.grade(offsetFor(targetAngle, r), float(r), target);
            // Every frame before the last must still report Running. Only the final frame carries
            // the expected verdict.
            if (i + 1 < total)
                QCOMPARE(graded.verdict, TestVerdict::Running);
            else
                QCOMPARE(graded.verdict, verdict);
        }
        QCOMPARE(run.testFrames, quint32(total));
        QCOMPARE(run.goodFrames, quint32(goodCount));
    }

    void fiftyMsFramesNeedTwoHundred()
    {
        AntennaRun run;
        run.begin();
        const AntennaRun::Target target {0.0, 6.0, false};
        qint64 now = 5000;
        // 199 frames at 50 ms each: fast gaps make the run 200 frames long, so none of them ends
        // it.
        for (int i = 0; i < 199; ++i) {
            run.frameArrived(now += 50);
            QCOMPARE(run.grade(0.0f, 6.0f, target).verdict, TestVerdict::Running);
        }
        QCOMPARE(run.runLength, 200u);
        // The 200th frame completes the run and brings the verdict.
        run.frameArrived(now += 50);
        QCOMPARE(run.grade(0.0f, 6.0f, target).verdict, TestVerdict::Pass);
    }

    void theLastGapDecidesTheLength()
    {
        AntennaRun run;
        run.begin();
        const AntennaRun::Target target {0.0, 6.0, false};
        qint64 now = 5000;
        // 150 fast frames are short of the 200 that a fast run needs.
        for (int i = 0; i < 150; ++i) {
            run.frameArrived(now += 50);
            QCOMPARE(run.grade(0.0f, 6.0f, target).verdict, TestVerdict::Running);
        }
        // One slow frame: the run is now 100 long and long over.
        run.frameArrived(now += 500);
        QCOMPARE(run.grade(0.0f, 6.0f, target).verdict, TestVerdict::Pass);
        QCOMPARE(run.testFrames, 151u);
    }

    void gapAcrossTheLow32BitWrap()
    {
        AntennaRun run;
        // The low 32 bits go from near their top to a small value across this gap. The gap must
        // still come out as 0x20 ms, which is fast and gives 200 frames.
        run.lastFrameTime = 0x1FFFFFFF0ll;
        run.frameArrived(0x200000010ll); // 32 ms later
        QCOMPARE(run.runLength, 200u);
        // A 1000 ms gap is slow, so the length drops to 100.
        run.frameArrived(0x200000010ll + 1000);
        QCOMPARE(run.runLength, 100u);
    }

    void verdictTexts()
    {
        QCOMPARE(verdictText(TestVerdict::Pass), QStringLiteral("PASS"));
        QCOMPARE(verdictText(TestVerdict::Fail), QStringLiteral("NG"));
        // The reversed-board verdict text is a fixed Chinese string.
        QCOMPARE(verdictText(TestVerdict::BoardReversed), QStringLiteral("PCB板装反"));
    }
};

// Runs without a QApplication, since nothing here uses widgets or the desktop.
QTEST_APPLESS_MAIN(tst_AntennaGrader)
#include "tst_antennagrader.moc"
