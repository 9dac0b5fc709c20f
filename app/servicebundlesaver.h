#pragma once

#include "linkring.h"

#include <QObject>
#include <QString>

class QFont;
class QHBoxLayout;
class QPushButton;
class QWidget;
class RadarLink;
class RadarSession;

// "Save service bundle…" beside Record: the open link's traffic is kept in a
// ring (linkring.h: the last ServiceBundle::kDefaultSeconds, at most
// LinkRing::kDefaultMaxBytes), and the button writes it, with the radar's
// identity, its configuration as identified, the station record's rows of
// its serial number, the tool's version and the link settings, into one
// service bundle (servicebundle.h). The ring follows the live links and
// keeps what it holds when the link closes (a disconnect is often the
// moment to save), until the next connect.
class ServiceBundleSaver : public QObject
{
    Q_OBJECT

public:
    ServiceBundleSaver(QHBoxLayout *row, const QFont &font, RadarSession *session,
                       const QList<RadarLink *> &liveLinks, QWidget *window);

    LinkRing *ring() { return &m_ring; }
    QPushButton *button() const { return m_button; }
    // Where the save dialog starts.
    void setFolder(const QString &folder) { m_folder = folder; }
    // The folder of stationrecord.csv; empty: the shipment results' folder.
    void setStationFolder(const QString &folder) { m_stationFolder = folder; }

    // Writes the bundle of the last seconds into `path`; a box says it was
    // saved, or why not.
    bool save(const QString &path);

private:
    void chooseAndSave();
    QString stationRecordPath() const;
    void showFailure(const QString &detail);

    RadarSession *m_session;
    QWidget *m_window;
    QPushButton *m_button = nullptr;
    LinkRing m_ring;
    QString m_folder;
    QString m_stationFolder;
};
