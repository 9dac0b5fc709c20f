#pragma once

#include "clisession.h"

#include <QJsonArray>
#include <QObject>

// The radar's samples, targets and sector distances as monitor prints them
// (JSON events or CSV rows), live or from a recording (decode); it ends the
// command when the count or the time asked for is reached.
class SamplePrinter : public QObject
{
    Q_OBJECT

public:
    explicit SamplePrinter(CliSession &session, QObject *parent = nullptr);

    // Prints the "identified" event (not in CSV) and starts printing.
    void begin(const QJsonObject &identifiedEvent);
    // Prints the targets of a frame still open (its end never came).
    void flush();

private:
    void onSample(quint32 frame, const TargetDecoder::Sample &sample);
    void onScatter(TargetDecoder::ScatterKind kind, const TargetDecoder::ScatterItem &item);
    void onSectors(qint16 front, qint16 right, qint16 left);
    void csvLine(const QByteArray &row);
    // Counts one printed item; ends the command at the count or on a full pipe.
    void counted();
    double secondsNow() const;

    CliSession &m_session;
    CliOut &m_out;
    const CliRequest &m_request;
    qint64 m_emitted = 0;
    bool m_csvHeader = false;
    TargetDecoder::ScatterKind m_scatterKind = TargetDecoder::ScatterKind::PointCloud;
    int m_scatterFrame = -1;
    int m_scatterExpected = 0;
    QJsonArray m_points;
    quint32 m_sectorCount = 0;
};
