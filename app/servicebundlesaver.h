#pragma once

#include "linkring.h"
#include "profilerun.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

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
//
// config.json is the radar's configuration as `config dump` reads it: with
// the radar identified on an open live link, the ring's last seconds are
// taken at the click, then the configuration queries are asked over the
// window's session (the button says so and waits, the plot goes on), and the
// bundle is written with the answers. A radar that does not answer them, a
// link that closes meanwhile, or a link closed or replayed at the click:
// config.json holds what the identification reported, and the box and
// bundle.json ("config_source") say so.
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

    // Saves the bundle of the last seconds into `path`; a box says it was
    // saved, or why not. False when nothing is written (nothing recorded
    // yet, a save still reading the radar, or the write failed); true when
    // written, or when the radar's configuration is being read first.
    // finished() follows every call once the box has been shown.
    bool save(const QString &path);
    // A save is reading the radar's configuration.
    bool isBusy() const { return m_pending != nullptr; }

signals:
    void finished(bool saved);

private:
    // A save waiting for the radar's configuration.
    struct Pending
    {
        QString path;
        qint64 nowUs = 0;
        LinkRing::Snapshot shot;
    };

    void chooseAndSave();
    bool canDump() const;
    void dumpFinished(ProfileRun::Outcome outcome);
    void abandonDump(const QString &why);
    bool write(const Pending &pending, const RadarProfile *dumped, const QString &why);
    QString stationRecordPath() const;
    void showFailure(const QString &detail);
    void showBusy(bool busy);

    RadarSession *m_session;
    QList<RadarLink *> m_liveLinks;
    QWidget *m_window;
    QPushButton *m_button = nullptr;
    QString m_buttonText;
    LinkRing m_ring;
    ProfileRun m_dump;
    QTimer m_dumpTimer;
    std::unique_ptr<Pending> m_pending;
    QString m_folder;
    QString m_stationFolder;
};
