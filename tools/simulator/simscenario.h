#pragma once

#include "simencoders.h"

#include <QString>
#include <QStringList>
#include <QVector>

// What the simulated radar "sees", frame by frame. Deterministic: frame k
// always gives the same values, so tests can compare what the tool shows
// with what was sent.
class SimScenario
{
public:
    enum class Kind {
        Approach, // targets approach and recede (triangle wave), angle sweeps
        Sine, // sine-wave altitude
        Constant, // fixed distance, angle 0
    };

    static QStringList names();
    static bool fromName(const QString &name, Kind *kind);

    explicit SimScenario(Kind kind = Kind::Approach, double constantDistance = 5.0);

    Kind kind() const { return m_kind; }
    SimEncode::Sample sampleAt(int frame) const;
    // A few moving and stationary objects, for point cloud and tracking.
    QVector<SimEncode::Object> objectsAt(int frame) const;
    // Front, right and left distances (mm) for the sector frame.
    SimEncode::Sectors sectorsAt(int frame) const;

private:
    Kind m_kind;
    double m_constant;
};
