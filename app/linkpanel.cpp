/*
 * Runs the main window's link controls. A button group chooses between one CAN link and one serial
 * link, both created once in the constructor, and the port and rate boxes are refilled whenever
 * the kind changes. linkAsChosen copies what the boxes show into the chosen link's settings just
 * before use. restore and save carry the choice across runs, and holdForFirmware keeps the connect
 * button disabled while a firmware window owns the link.
 */
#include "linkpanel.h"

#include "controlcan.h"
#include "linklog.h"
#include "serialportlist.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCanBus>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QSettings>

namespace {

// The panel is part of the main window; its words are in the window's catalogue.
QString text(const char *source)
{
    return QCoreApplication::translate("MainWindow", source);
}

} // namespace

LinkPanel::LinkPanel(const Controls &controls, QObject *parent)
    : QObject(parent), m_controls(controls)
{
    // The button ids are the Kind values, so checkedKind() returns Can or Serial directly.
    m_kinds = new QButtonGroup(this);
    m_kinds->addButton(controls.canButton, Can);
    m_kinds->addButton(controls.serialButton, Serial);
    // CAN is checked at start, so the boxes are filled for CAN here; restore() counts on that in
    // its CAN branch.
    controls.canButton->setChecked(true);

    controls.portCaption->setText(text("CAN 通道："));
    fillCanChannels();
    controls.rateBox->clear();
    controls.rateBox->addItems({QStringLiteral("500K"), QStringLiteral("1000K")});
    controls.refreshButton->hide();

    // Each link starts with only its kind set; port, rate and channel come from the boxes in
    // linkAsChosen().
    LinkSettings canSettings;
    canSettings.kind = LinkSettings::Kind::Can;
    m_can = new CanLink(canSettings, this);
    LinkSettings serialSettings;
    serialSettings.kind = LinkSettings::Kind::Serial;
    m_serial = new SerialLink(serialSettings, this);
}

LinkPanel::~LinkPanel()
{
    // The firmware window may outlive the panel; its end must not reach us.
    if (m_firmwareHolder)
        disconnect(m_firmwareHolder, &QObject::destroyed, this, nullptr);
}

int LinkPanel::checkedKind() const
{
    return m_kinds->checkedId();
}

RadarLink *LinkPanel::link(int kind) const
{
    // Any id other than Serial, including -1 when no button is checked, gives the CAN link.
    if (kind == Serial)
        return m_serial;
    return m_can;
}

RadarLink *LinkPanel::linkAsChosen()
{
    if (checkedKind() == Serial) {
        LinkSettings settings = m_serial->settings();
        // The port name is the entry text up to the first space, so "ttyUSB0 extra" gives
        // "ttyUSB0". The baud is the rate text as a number, 0 if it is not one.
        settings.portName = m_controls.portBox->currentText().section(QLatin1Char(' '), 0, 0);
        settings.baud = int(m_controls.rateBox->currentText().toUInt());
        m_serial->setSettings(settings);
        return m_serial;
    }
    LinkSettings settings = m_can->settings();
    settings.canDeviceType = 4;
    settings.canDeviceIndex = 0;
    // Only the second fixed channel gives channel 1. The first one and every named interface give
    // channel 0. The item data handed on for channel 0 is the interface name, empty for the two
    // fixed entries.
    settings.canChannel = m_controls.portBox->currentText() == text("通道Ⅱ") ? 1 : 0;
    CanBackend::setChannelInterface(0, m_controls.portBox->currentData().toString());
    // Any rate other than "500K" means 1000 kbit/s.
    settings.canKbps = m_controls.rateBox->currentText() == QLatin1String("500K") ? 500 : 1000;
    settings.canExtended = false;
    m_can->setSettings(settings);
    return m_can;
}

void LinkPanel::showChosenKind()
{
    QComboBox *ports = m_controls.portBox;
    QComboBox *rates = m_controls.rateBox;
    const bool serial = checkedKind() == Serial;
    rates->clear();
    if (serial) {
        m_controls.portCaption->setText(text("串口号："));
        rates->addItems({QStringLiteral("115200"), QStringLiteral("38400"),
                         QStringLiteral("921600"), QStringLiteral("1250000")});
        m_controls.refreshButton->show();
        // A device the scan does not list (a pseudo-terminal, a simulated
        // radar) can be typed in; the scanned entries stay in the list.
        ports->setEditable(true);
        ports->setInsertPolicy(QComboBox::NoInsert);
        scanSerialPorts();
    } else {
        m_controls.portCaption->setText(text("CAN 通道："));
        rates->addItems({QStringLiteral("500K"), QStringLiteral("1000K")});
        // The CAN list is fixed, so typing is turned off again.
        ports->setEditable(false);
        fillCanChannels();
        m_controls.refreshButton->hide();
    }
    for (QWidget *widget : qAsConst(m_controls.canOnly))
        widget->setVisible(!serial);
}

void LinkPanel::fillCanChannels()
{
    QComboBox *ports = m_controls.portBox;
    ports->clear();
    ports->addItems({text("通道Ⅰ"), text("通道Ⅱ")});
    // An interface picked by name runs as channel 1; its name is the item data.
    if (CanBackend::current().plugin != QLatin1String("socketcan"))
        return;
    const QList<QCanBusDeviceInfo> interfaces
        = QCanBus::instance()->availableDevices(QStringLiteral("socketcan"));
    for (const QCanBusDeviceInfo &info : interfaces)
        ports->addItem(info.name(), info.name());
}

void LinkPanel::scanSerialPorts()
{
    QComboBox *ports = m_controls.portBox;
    ports->clear();
    const QList<QSerialPortInfo> found = QSerialPortInfo::availablePorts();
    qCDebug(lcLink) << "Total numbers of ports: " << found.size();
    const SerialPortListing listing = listSerialPorts(found);
    for (const QString &entry : listing.entries) {
        // Placeholder entries get no item data, while real ports carry their entry text.
        if (listing.placeholder)
            ports->addItem(entry);
        else
            ports->addItem(entry, entry);
    }
    // The drop-down width is the one the listing worked out for its entries, independent of the
    // box's own width.
    ports->view()->setFixedWidth(listing.dropDownWidth);
}

void LinkPanel::setControlsEnabled(bool enabled)
{
    m_controls.portBox->setEnabled(enabled);
    m_controls.rateBox->setEnabled(enabled);
    m_controls.canButton->setEnabled(enabled);
    m_controls.serialButton->setEnabled(enabled);
}

// The firmware window runs the radar link until it closes: the main window
// must neither reconnect meanwhile (it would poll the radar over the update)
// nor take the radar's firmware replies away from it.
void LinkPanel::holdForFirmware(QObject *window)
{
    // A second call for the same window would connect the destroyed handler twice.
    if (m_firmwareHolder == window)
        return;
    m_firmwareHolder = window;
    QPushButton *open = m_controls.openButton;
    open->setEnabled(false);
    open->setToolTip(text("固件升级窗口正在使用雷达连接，关闭该窗口后才能重新连接设备"));
    // Compared as QObjects: `destroyed` comes while the window is half gone.
    const QObject *holder = window;
    connect(window, &QObject::destroyed, this, [this, holder, open]() {
        // An older window's destruction does nothing once a newer one holds the link; a null
        // holder or the same holder releases the button.
        if (m_firmwareHolder && m_firmwareHolder.data() != holder)
            return; // another firmware window holds it now
        m_firmwareHolder = nullptr;
        open->setEnabled(true);
        open->setToolTip(QString());
    });
}

void LinkPanel::restore(QSettings &settings)
{
    QComboBox *ports = m_controls.portBox;
    QComboBox *rates = m_controls.rateBox;
    settings.beginGroup(QStringLiteral("link"));
    if (settings.value(QStringLiteral("kind")).toInt() == Serial) {
        m_controls.serialButton->setChecked(true);
        showChosenKind();
        const QString port = settings.value(QStringLiteral("serialPort")).toString();
        if (!port.isEmpty()) {
            // A saved port is matched as a prefix, since save() keeps only the name before the
            // first space. An unlisted port, such as a typed device, is added so the choice
            // survives.
            int at = ports->findText(port, Qt::MatchStartsWith);
            if (at < 0) {
                ports->addItem(port);
                at = ports->count() - 1;
            }
            ports->setCurrentIndex(at);
        }
        const int baud = rates->findText(settings.value(QStringLiteral("serialBaud")).toString());
        // A saved rate is restored only when the current list has it.
        if (baud >= 0)
            rates->setCurrentIndex(baud);
    } else {
        const int channel = settings.value(QStringLiteral("canChannel"), 0).toInt();
        // The index is checked because the interface list can differ between runs: a saved 3 with
        // only the two fixed channels leaves the current choice.
        if (channel >= 0 && channel < ports->count())
            ports->setCurrentIndex(channel);
        const int rate = rates->findText(settings.value(QStringLiteral("canBitrate")).toString());
        if (rate >= 0)
            rates->setCurrentIndex(rate);
    }
    settings.endGroup();
}

void LinkPanel::save(QSettings &settings) const
{
    settings.beginGroup(QStringLiteral("link"));
    const int kind = checkedKind();
    settings.setValue(QStringLiteral("kind"), kind);
    if (kind == Serial) {
        settings.setValue(QStringLiteral("serialPort"),
                          m_controls.portBox->currentText().section(QLatin1Char(' '), 0, 0));
        settings.setValue(QStringLiteral("serialBaud"), m_controls.rateBox->currentText());
    } else {
        // CAN saves the index rather than the text, so restore() selects by position.
        settings.setValue(QStringLiteral("canChannel"), m_controls.portBox->currentIndex());
        settings.setValue(QStringLiteral("canBitrate"), m_controls.rateBox->currentText());
    }
    settings.endGroup();
}
