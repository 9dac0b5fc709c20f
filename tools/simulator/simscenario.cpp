/*
 * Generates the simulated radar's targets as pure functions of the frame number. `sampleAt` gives
 * five distances per scenario kind, `objectsAt` gives five objects on closed paths or standing
 * still, and `sectorsAt` reuses the first three sampled distances in millimetres. Only the kind
 * and the constant distance are kept, so frames can be asked for in any order.
 */
#include "simscenario.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kApproachPeriod = 120; // frames from far to near and back
constexpr double kNear = 2.0; // metres
constexpr double kFar = 20.0;
constexpr int kSinePeriod = 100;
constexpr double kAltitude = 10.0;
constexpr double kSwing = 5.0;
constexpr double kGraphSpacing = 1.5; // metres between the distances of one sample

double triangle(int frame, int period)
{
    // The double modulo keeps the phase in 0..period-1 for negative frames too. The result rises
    // from 0 to 1 and back: with period 120, frames 0, 30, 60 and 90 give 0, 0.5, 1 and 0.5.
    const int phase = ((frame % period) + period) % period;
    const double half = period / 2.0;
    return phase < half ? phase / half : (period - phase) / half;
}

} // namespace

QStringList SimScenario::names()
{
    return {QStringLiteral("approach"), QStringLiteral("sine"), QStringLiteral("constant")};
}

bool SimScenario::fromName(const QString &name, Kind *kind)
{
    // The list index doubles as the Kind value, so `names()` must list the kinds in enum order. "
    // Sine " matches after trimming and lowering.
    const int index = names().indexOf(name.trimmed().toLower());
    if (index < 0)
        return false;
    *kind = Kind(index);
    return true;
}

SimScenario::SimScenario(Kind kind, double constantDistance)
    : m_kind(kind), m_constant(constantDistance)
{ }

SimEncode::Sample SimScenario::sampleAt(int frame) const
{
    SimEncode::Sample s;
    s.count = 5;
    switch (m_kind) {
    case Kind::Approach: {
        // Frame 0 gives 20 m and frame 60 the nearest 2 m. The angle swings ±30 degrees over 90
        // frames, a period independent of the distance.
        const double d = kFar - (kFar - kNear) * triangle(frame, kApproachPeriod);
        s.angle = 30.0 * std::sin(2 * kPi * frame / 90.0);
        for (int i = 0; i < 5; ++i)
            s.distances[i] = d + kGraphSpacing * i;
        break;
    }
    case Kind::Sine:
        for (int i = 0; i < 5; ++i)
            s.distances[i] = kAltitude + kGraphSpacing * i
                + kSwing * std::sin(2 * kPi * frame / kSinePeriod + 0.6 * i);
        break;
    case Kind::Constant:
        for (double &d : s.distances)
            d = m_constant;
        break;
    }
    return s;
}

QVector<SimEncode::Object> SimScenario::objectsAt(int frame) const
{
    // Positions depend on this time, so at a rate other than 10 Hz the objects move at a different
    // apparent speed.
    const double t = frame / 10.0; // seconds at the default 10 frames per second
    QVector<SimEncode::Object> objects;
    // Three moving objects: one crossing left to right, one approaching, one circling.
    {
        SimEncode::Object o;
        // Wraps every 15 s: x runs from -15 to just under 15 at 2 m/s.
        o.x = -15.0 + std::fmod(t * 2.0, 30.0);
        o.y = 12.0;
        o.speed1 = 2.0;
        o.speed2 = 0.5;
        objects << o;
    }
    {
        SimEncode::Object o;
        o.x = 2.0;
        // y runs down from 50 m to just above 10 m, then jumps back every 40/3 s.
        o.y = kFar + 30.0 - std::fmod(t * 3.0, 40.0);
        o.speed1 = -3.0;
        objects << o;
    }
    {
        SimEncode::Object o;
        // A circle of radius 6 around (0, 30), one turn every 4π s, about 12.6 s.
        o.x = 6.0 * std::cos(t / 2.0);
        o.y = 30.0 + 6.0 * std::sin(t / 2.0);
        o.speed1 = 0.0;
        o.speed2 = 3.0; // tracking: moving by its second speed alone
        objects << o;
    }
    // Two stationary ones.
    {
        SimEncode::Object o;
        o.x = -5.0;
        o.y = 25.0;
        objects << o;
    }
    {
        SimEncode::Object o;
        o.x = 8.0;
        o.y = 6.5;
        objects << o;
    }
    return objects;
}

SimEncode::Sectors SimScenario::sectorsAt(int frame) const
{
    const SimEncode::Sample s = sampleAt(frame);
    SimEncode::Sectors sectors;
    // Metres to rounded millimetres. At frame 0 of Approach, 20, 21.5 and 23 m give front 20000,
    // right 21500 and left 23000.
    sectors.front = int(std::lround(s.distances[0] * 1000.0));
    sectors.right = int(std::lround(s.distances[1] * 1000.0));
    sectors.left = int(std::lround(s.distances[2] * 1000.0));
    return sectors;
}
