#pragma once

#include <QString>

// The test angle and distance the operator typed, checked before a test
// starts: a field that is no number would otherwise grade every frame
// against 0. The window and the command line both read them through this.
struct TestTargetInput
{
    // Arcsine gives angles within these; a target outside could never pass.
    static constexpr double kMinAngleDeg = -90.0;
    static constexpr double kMaxAngleDeg = 90.0;

    bool valid = false;
    double angleDeg = 0;
    double distanceM = 0;
    // For the operator when not valid: which field and why, in the
    // interface language.
    QString error;
};

// Angle in degrees from kMinAngleDeg to kMaxAngleDeg, distance in metres
// above 0, both plain decimal numbers ("-12.5", " 6 "); empty text, letters,
// "nan", "inf" and numbers outside those limits are refused.
TestTargetInput readTestTarget(const QString &angleText, const QString &distanceText);
