/*
 * Checks the operator's typed test angle and distance, one field at a time, and returns both
 * numbers or a message for the first field that fails. readTestTarget checks the angle before the
 * distance, readNumber does the parsing and range test for both, and quoted shortens the typed
 * text a message echoes back.
 */
#include "testtarget.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>
#include <optional>

namespace {

const char kContext[] = "TestTarget";

// Typed text quoted back in a message, cut so a pasted page cannot flood it.
constexpr int kMaxQuotedChars = 24;

QString translated(const char *source)
{
    return QCoreApplication::translate(kContext, source);
}

// Texts of up to 24 characters come back whole; a 30-character text becomes its first 24
// characters followed by an ellipsis.
QString quoted(const QString &text)
{
    if (text.size() <= kMaxQuotedChars)
        return text;
    return text.left(kMaxQuotedChars) + QChar(0x2026);
}

std::optional<double> readNumber(const QString &text, double min, double max, bool minIncluded)
{
    bool ok = false;
    // QString reads the C locale and refuses group separators, so "1,5" is
    // no number rather than 15.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value > max || (minIncluded ? value < min : value <= min))
        return std::nullopt;
    return value;
}

} // namespace

TestTargetInput readTestTarget(const QString &angleText, const QString &distanceText)
{
    TestTargetInput input;
    // Blank text gets its own message before any parsing, so the operator is asked for the value
    // rather than told a blank is invalid.
    if (angleText.trimmed().isEmpty()) {
        input.error = translated(QT_TRANSLATE_NOOP("TestTarget", "请输入测试角度（度）"));
        return input;
    }
    const std::optional<double> angle
        = readNumber(angleText, TestTargetInput::kMinAngleDeg, TestTargetInput::kMaxAngleDeg, true);
    if (!angle) {
        input.error
            = translated(QT_TRANSLATE_NOOP("TestTarget",
                                           "测试角度“%1”无效，请输入 -90 到 90 之间的数字（度）"))
                  .arg(quoted(angleText));
        return input;
    }
    if (distanceText.trimmed().isEmpty()) {
        input.error = translated(QT_TRANSLATE_NOOP("TestTarget", "请输入测试距离（米）"));
        return input;
    }
    const std::optional<double> distance
        = readNumber(distanceText, 0.0, std::numeric_limits<double>::max(), false);
    if (!distance) {
        input.error = translated(QT_TRANSLATE_NOOP("TestTarget",
                                                   "测试距离“%1”无效，请输入大于 0 的数字（米）"))
                          .arg(quoted(distanceText));
        return input;
    }
    input.valid = true;
    input.angleDeg = *angle;
    input.distanceM = *distance;
    return input;
}
