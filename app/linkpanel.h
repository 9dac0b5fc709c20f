#pragma once

#include "radarlink.h"

#include <QObject>
#include <QPointer>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSettings;
class QWidget;

// The main window's link controls as a panel: the two links (CAN and serial),
// the choice between them, their settings read from the port and rate boxes,
// and the link held by a firmware window. Its texts are the main window's.
class LinkPanel : public QObject
{
    Q_OBJECT

public:
    // The window's widgets the panel runs.
    struct Controls
    {
        QRadioButton *canButton = nullptr;
        QRadioButton *serialButton = nullptr;
        QComboBox *portBox = nullptr;
        QComboBox *rateBox = nullptr;
        QLabel *portCaption = nullptr;
        QPushButton *refreshButton = nullptr;
        QPushButton *openButton = nullptr;
        QList<QWidget *> canOnly; // the frame type and its caption
    };
    enum Kind { Can = 0, Serial = 1 };

    LinkPanel(const Controls &controls, QObject *parent);
    ~LinkPanel() override;

    // 0: CAN, 1: serial, as the radio buttons say.
    int checkedKind() const;
    RadarLink *link(int kind) const;
    CanLink *canLink() const { return m_can; }
    SerialLink *serialLink() const { return m_serial; }

    // The link of the checked kind with the settings the boxes show.
    RadarLink *linkAsChosen();
    // The boxes for the checked kind: ports (scanned) or channels, and rates.
    void showChosenKind();
    void scanSerialPorts();
    void setControlsEnabled(bool enabled);

    // A firmware window took the link: the connect button waits for it to go.
    void holdForFirmware(QObject *window);

    // The choice and the boxes of the last run (settings group "link").
    void restore(QSettings &settings);
    void save(QSettings &settings) const;

private:
    // "Channel1", "Channel2" and, on SocketCAN, the system's CAN interfaces by name.
    void fillCanChannels();

    Controls m_controls;
    QButtonGroup *m_kinds = nullptr;
    CanLink *m_can = nullptr;
    SerialLink *m_serial = nullptr;
    QPointer<QObject> m_firmwareHolder; // the firmware window holding the link
};
