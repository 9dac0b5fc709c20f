/*
 * Turns the radar session's sample, scatter and sector signals into JSON events or CSV rows once
 * begin() has connected them. Scatter targets are collected per frame between a header item and
 * the announced count, then printed together by flush(). Each printed sample, target frame or
 * sector line goes through counted(), which ends the session at the requested count or when stdout
 * fails. Every handler returns early once the session is done.
 */
#include "sampleprinter.h"

#include "radaroutput.h"

#include <QTimer>

#include <cmath>

using RadarOutput::rounded;

SamplePrinter::SamplePrinter(CliSession &session, QObject *parent)
    : QObject(parent), m_session(session), m_out(session.out()), m_request(session.request())
{ }

double SamplePrinter::secondsNow() const
{
    // Session seconds rounded to the millisecond. For example, 1.23456 becomes 1.235.
    return std::round(m_session.seconds() * 1000.0) / 1000.0;
}

void SamplePrinter::begin(const QJsonObject &identifiedEvent)
{
    if (!m_request.csv)
        m_out.event(identifiedEvent);
    RadarSession *session = m_session.radar();
    connect(session, &RadarSession::sample, this, &SamplePrinter::onSample);
    connect(session, &RadarSession::scatterItem, this, &SamplePrinter::onScatter);
    connect(session, &RadarSession::sectorDistances, this, &SamplePrinter::onSectors);
    if (m_request.seconds >= 0)
        QTimer::singleShot(qint64(m_request.seconds * 1000.0), this, [this]() {
            flush();
            m_session.finish(kExitOk);
        });
    // A count of 0 ends at once after the identified event; a negative count never ends through
    // counted().
    if (m_request.count == 0)
        m_session.finish(kExitOk);
}

void SamplePrinter::counted()
{
    if (m_out.writeFailed()) {
        m_out.message(QStringLiteral("Standard output can no longer be written."));
        m_session.finish(kExitRadar);
        return;
    }
    ++m_emitted;
    // For example, a count of 3 finishes after the third printed item, whether sample, target
    // frame or sectors.
    if (m_request.count >= 0 && m_emitted >= m_request.count)
        m_session.finish(kExitOk);
}

// The CSV lines, header first (RadarOutput's rows end with a line feed).
void SamplePrinter::csvLine(const QByteArray &row)
{
    // The flag keeps put()'s result, so a header that failed to write is tried again before the
    // next row.
    if (!m_csvHeader)
        m_csvHeader = m_out.put(RadarOutput::csvHeader());
    m_out.put(row);
}

void SamplePrinter::onSample(quint32 frame, const TargetDecoder::Sample &sample)
{
    if (m_session.isDone())
        return;
    // At least one distance and at most kMaxSlots are shown. For example, 5 slots with 3 graphs
    // show 3; 0 slots show 1.
    const int shown = qBound(1, qMin(sample.slotCount, m_session.radar()->distanceGraphs()),
                             TargetDecoder::kMaxSlots);
    const double t = secondsNow();
    if (m_request.csv) {
        csvLine(RadarOutput::csvSampleRow(frame, t, sample, shown));
    } else {
        QJsonArray distances;
        for (int i = 0; i < shown; ++i)
            distances.append(rounded(sample.distances[i]));
        QJsonObject object;
        object.insert(QStringLiteral("event"), QStringLiteral("sample"));
        object.insert(QStringLiteral("n"), qint64(frame));
        object.insert(QStringLiteral("t"), t);
        object.insert(QStringLiteral("distances"), distances);
        object.insert(QStringLiteral("angle"), rounded(sample.angle));
        m_out.event(object);
    }
    counted();
}

void SamplePrinter::onScatter(TargetDecoder::ScatterKind kind,
                              const TargetDecoder::ScatterItem &item)
{
    if (m_session.isDone())
        return;
    if (item.type == TargetDecoder::ScatterItem::Header) {
        // A new frame ends the previous one, complete or not.
        flush();
        m_scatterKind = kind;
        m_scatterFrame = item.frameNumber;
        m_scatterExpected = item.count;
        // A header announcing no targets is printed right away as an empty frame instead of
        // waiting for the next header.
        if (m_scatterExpected == 0)
            flush();
        return;
    }
    // Targets that arrive before any header, or whose kind differs from the open frame's, are
    // dropped.
    if (item.type != TargetDecoder::ScatterItem::Target || m_scatterFrame < 0
        || kind != m_scatterKind)
        return;
    QJsonObject point;
    point.insert(QStringLiteral("x"), rounded(item.x));
    point.insert(QStringLiteral("y"), rounded(item.y));
    point.insert(QStringLiteral("moving"), item.moving);
    m_points.append(point);
    // The frame is printed as soon as the announced number of points has arrived.
    if (m_points.size() >= m_scatterExpected)
        flush();
}

void SamplePrinter::flush()
{
    // With no open frame nothing is printed or counted, so a second flush after the first is
    // harmless.
    if (m_scatterFrame < 0 || m_session.isDone())
        return;
    const double t = secondsNow();
    if (m_request.csv) {
        for (const QJsonValue &value : qAsConst(m_points)) {
            const QJsonObject point = value.toObject();
            csvLine(RadarOutput::csvTargetRow(m_scatterKind, quint32(m_scatterFrame), t,
                                              float(point.value(QStringLiteral("x")).toDouble()),
                                              float(point.value(QStringLiteral("y")).toDouble()),
                                              point.value(QStringLiteral("moving")).toBool()));
        }
    } else {
        QJsonObject object;
        object.insert(QStringLiteral("event"), QStringLiteral("targets"));
        object.insert(QStringLiteral("kind"), RadarOutput::scatterKindName(m_scatterKind));
        object.insert(QStringLiteral("n"), m_scatterFrame);
        object.insert(QStringLiteral("t"), t);
        object.insert(QStringLiteral("announced"), m_scatterExpected);
        object.insert(QStringLiteral("points"), m_points);
        m_out.event(object);
    }
    // Closing the frame here lets later targets be ignored until the next header opens a new one.
    m_scatterFrame = -1;
    m_points = QJsonArray();
    counted();
}

void SamplePrinter::onSectors(qint16 front, qint16 right, qint16 left)
{
    if (m_session.isDone())
        return;
    // Sector lines carry no frame number of their own, so they are numbered 1, 2, 3… in order of
    // arrival.
    ++m_sectorCount;
    const double t = secondsNow();
    if (m_request.csv) {
        csvLine(RadarOutput::csvSectorsRow(quint32(m_sectorCount), t, front, right, left));
    } else {
        QJsonObject object;
        object.insert(QStringLiteral("event"), QStringLiteral("sectors"));
        object.insert(QStringLiteral("n"), qint64(m_sectorCount));
        object.insert(QStringLiteral("t"), t);
        object.insert(QStringLiteral("front"), front);
        object.insert(QStringLiteral("right"), right);
        object.insert(QStringLiteral("left"), left);
        m_out.event(object);
    }
    counted();
}
