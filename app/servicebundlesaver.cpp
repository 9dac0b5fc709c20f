/*
 * Keeps the live links' recent traffic in a LinkRing and turns it into a service bundle file on
 * demand. save() snapshots the ring at the click; when the radar is identified on an open live
 * link it holds the snapshot in m_pending and runs a ProfileRun dump over the session, otherwise
 * it writes at once with an identification-only configuration. m_pending is the shared gate: timer
 * ticks, outgoing requests and session replies reach the dump only while it is set, and only one
 * save may hold it. dumpFinished or abandonDump takes the pending save out and calls write, which
 * assembles the sources, writes the bundle and shows a box before finished() is emitted.
 */
#include "servicebundlesaver.h"

#include "applog.h"
#include "appoptions.h"
#include "radarprofile.h"
#include "radarsession.h"
#include "recordedidentity.h"
#include "recordingfiles.h"
#include "resultfolders.h"
#include "servicebundle.h"
#include "stationrecord.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>

namespace {

// The window's own setting of the shipment results' folder.
const char kResultFolderKey[] = "shipment/resultFolder";
// Converts ServiceBundle::kDefaultSeconds to the microseconds the ring and its snapshots count in.
constexpr qint64 kMicrosPerSecond = 1000000;

} // namespace

ServiceBundleSaver::ServiceBundleSaver(QHBoxLayout *row, const QFont &font, RadarSession *session,
                                       const QList<RadarLink *> &liveLinks, QWidget *window)
    : QObject(window), m_session(session), m_liveLinks(liveLinks), m_window(window)
{
    // The ring keeps at most the default number of seconds and at most the default byte count.
    m_ring.setLimits(ServiceBundle::kDefaultSeconds * kMicrosPerSecond, LinkRing::kDefaultMaxBytes);
    m_button = new QPushButton(tr("保存服务包…"), window);
    m_button->setObjectName(QStringLiteral("pushButton_saveServiceBundle"));
    m_button->setFont(font);
    m_button->setToolTip(tr("最近 %1 秒的通信、雷达身份与配置、工位记录，存为一个文件")
                             .arg(ServiceBundle::kDefaultSeconds));
    row->addWidget(m_button);
    // Kept so showBusy(false) can restore the label after the busy text.
    m_buttonText = m_button->text();
    connect(m_button, &QPushButton::clicked, this, &ServiceBundleSaver::chooseAndSave);

    // The configuration queries go over the window's session; its replies
    // reach the dump only while a save waits for them.
    m_dumpTimer.setSingleShot(true);
    connect(&m_dumpTimer, &QTimer::timeout, this, [this]() {
        if (m_pending)
            m_dump.tick();
    });
    // ProfileRun runs its own timeouts through this single-shot timer by asking it to restart or
    // stop.
    connect(&m_dump, &ProfileRun::timerRestart, &m_dumpTimer, qOverload<int>(&QTimer::start));
    connect(&m_dump, &ProfileRun::timerStop, &m_dumpTimer, &QTimer::stop);
    connect(&m_dump, &ProfileRun::request, this,
            [this](const QByteArray &bytes, int serialCode, bool serialPayload) {
                // Requests are dropped once the save is over or the link is closed.
                if (m_pending && m_session->isLinkOpen())
                    m_session->relayRequest(bytes, serialCode, serialPayload);
            });
    connect(&m_dump, &ProfileRun::message, this,
            [](const QString &text) { qCDebug(lcApp) << "bundle configuration:" << text; });
    connect(&m_dump, &ProfileRun::finished, this, &ServiceBundleSaver::dumpFinished);
    connect(session, &RadarSession::reply, this,
            [this](ReceiveDispatch::Reply kind, const QByteArray &data) {
                if (m_pending)
                    m_dump.reply(kind, data);
            });

    for (RadarLink *link : liveLinks) {
        connect(link, &RadarLink::opened, this, [this, link]() {
            // Each live link that opens becomes the ring's source, with an identity already known
            // noted at once.
            m_ring.attach(link);
            if (m_session->isIdentified())
                m_ring.noteIdentity(recordedIdentity(m_session->identity()));
        });
        connect(link, &RadarLink::closed, this, [this, link]() {
            if (m_ring.isAttached())
                m_ring.detach();
            Q_UNUSED(link);
            // A link that closes during a dump ends the save with identification only, giving this
            // reason.
            if (m_pending)
                abandonDump(tr("查询配置时链路已断开"));
        });
    }
    connect(session, &RadarSession::identified, this, [this](const RadarIdentity &identity) {
        if (m_ring.isAttached())
            m_ring.noteIdentity(recordedIdentity(identity));
    });
}

QString ServiceBundleSaver::stationRecordPath() const
{
    // An empty station folder falls back to the shipment results' root, chosen from the remembered
    // setting if any, else from the application's folder.
    QString folder = m_stationFolder;
    if (folder.isEmpty()) {
        const QString chosen = AppOptions::current().rememberSettings
            ? QSettings().value(QLatin1String(kResultFolderKey)).toString()
            : QString();
        folder = ResultFolders::choose(chosen, QCoreApplication::applicationDirPath()).root;
    }
    return QDir(folder).filePath(QLatin1String(StationRecord::kFileName));
}

void ServiceBundleSaver::chooseAndSave()
{
    const RadarIdentity &identity = m_session->identity();
    // The serial number names the bundle only when identified and non-empty; otherwise "radar".
    const QString who = m_session->isIdentified() && !identity.serialNumber.isEmpty()
        ? identity.serialNumber
        : QStringLiteral("radar");
    QString stem
        = QStringLiteral("bundle_%1_%2")
              .arg(who, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // Any character outside letters, digits, "_", "." and "-" becomes "_", so a serial like "AB/12
    // 3" gives "AB_12_3".
    stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    // With no folder set, the dialog starts in the home folder.
    const QString folder = m_folder.isEmpty() ? QDir::homePath() : m_folder;
    QDir().mkpath(folder);
    const QString path = QFileDialog::getSaveFileName(
        m_window, tr("保存服务包"), QDir(folder).filePath(stem + QStringLiteral(".tar.gz")),
        tr("服务包 (*.tar.gz);;所有文件 (*)"));
    if (!path.isEmpty())
        save(path);
}

bool ServiceBundleSaver::canDump() const
{
    // A live link (not a replay), open, with the radar identified on it.
    return m_ring.isAttached() && m_session->isLinkOpen() && m_session->isIdentified()
        && m_liveLinks.contains(m_session->link());
}

bool ServiceBundleSaver::save(const QString &path)
{
    // A second save while one is reading the radar is refused with a box and finished(false).
    if (m_pending) {
        showFailure(tr("上一个服务包仍在读取雷达配置。"));
        emit finished(false);
        return false;
    }
    // The recording is the last seconds before the click, whatever the
    // queries then take.
    auto pending = std::make_unique<Pending>();
    pending->path = path;
    // One timestamp serves both as the snapshot's end and as the bundle's creation time.
    pending->nowUs = LinkRing::wallClockUs();
    pending->shot
        = m_ring.snapshot(ServiceBundle::kDefaultSeconds * kMicrosPerSecond, pending->nowUs);
    // An empty snapshot writes nothing.
    if (pending->shot.lines.isEmpty()) {
        showFailure(tr("还没有可保存的通信：先连接雷达。"));
        emit finished(false);
        return false;
    }
    if (!canDump()) {
        // Chooses the reason given: a live open link whose radar is not yet identified, or no live
        // open link at all.
        const bool live = m_ring.isAttached() && m_session->isLinkOpen()
            && m_liveLinks.contains(m_session->link());
        const bool saved = write(*pending, nullptr,
                                 live ? tr("雷达尚未识别，未查询雷达配置")
                                      : tr("链路未连接或正在回放，未查询雷达配置"));
        emit finished(saved);
        return saved;
    }
    // The save becomes pending before start, so ticks, requests and replies caused by start reach
    // the dump.
    m_pending = std::move(pending);
    showBusy(true);
    m_dump.start(ProfileRun::Mode::Dump, RadarProfile(), false, m_session->identity(),
                 m_session->link()->settings());
    return true;
}

void ServiceBundleSaver::dumpFinished(ProfileRun::Outcome outcome)
{
    // A dump already abandoned has no pending save left to write.
    if (!m_pending)
        return;
    m_dumpTimer.stop();
    // Taking the save out clears isBusy before write shows its box.
    const std::unique_ptr<Pending> pending = std::move(m_pending);
    showBusy(false);
    // A refused query leaves its field out, as `config dump` does; a radar
    // that stops answering gives no dump.
    const bool answered
        = outcome == ProfileRun::Outcome::Held || outcome == ProfileRun::Outcome::Refused;
    const bool saved = answered ? write(*pending, &m_dump.radarProfile(), QString())
                                : write(*pending, nullptr, tr("雷达未应答配置查询"));
    emit finished(saved);
}

void ServiceBundleSaver::abandonDump(const QString &why)
{
    m_dumpTimer.stop();
    // Held through a shared_ptr so the queued lambda can own the save by copy until it runs.
    const std::shared_ptr<Pending> pending(std::move(m_pending));
    showBusy(false);
    // Written from the event loop, not inside the link's own signal.
    QTimer::singleShot(0, this,
                       [this, pending, why]() { emit finished(write(*pending, nullptr, why)); });
}

void ServiceBundleSaver::showBusy(bool busy)
{
    m_button->setEnabled(!busy);
    m_button->setText(busy ? tr("正在读取雷达配置…") : m_buttonText);
}

bool ServiceBundleSaver::write(const Pending &pending, const RadarProfile *dumped,
                               const QString &why)
{
    const LinkRing::Snapshot &shot = pending.shot;
    ServiceBundle::Sources sources;
    sources.tool = QCoreApplication::applicationName();
    sources.toolVersion = QCoreApplication::applicationVersion();
    sources.createdUs = pending.nowUs;
    sources.seconds = ServiceBundle::kDefaultSeconds;
    sources.header = shot.header;
    // The bundle's CAN flag comes from the link settings recorded in the snapshot's header.
    sources.overCan = shot.header.link.kind == LinkSettings::Kind::Can;
    sources.recording = shot.lines;
    RadarProfile profile;
    if (dumped) {
        profile = *dumped;
        sources.configSource = QStringLiteral("dump");
    } else {
        // Without the radar's answers: what its identification said.
        if (shot.header.identified) {
            const RecordingIdentity &identity = shot.header.identity;
            profile.identification = identity.identification;
            profile.hardwareVersion = identity.hardwareText;
            profile.serialNumber = identity.serialNumber;
            if (identity.radarId >= 0)
                profile.radarId = identity.radarId;
        }
        sources.configSource = QStringLiteral("identification");
    }
    sources.config = RadarProfileDocument::toJson(profile);
    QString error;
    // A station record that cannot be read is only logged; the bundle is still written without it.
    if (!RecordingFiles::readWhole(stationRecordPath(), ServiceBundle::kMaxStationRecordBytes,
                                   &sources.stationRecord, &error))
        qCWarning(lcApp) << "station record not in the bundle:" << error;

    // A failed write shows a box and returns false, without the success box.
    if (!ServiceBundle::write(pending.path, ServiceBundle::assemble(sources), &error)) {
        showFailure(error);
        return false;
    }
    qCDebug(lcApp) << "service bundle written to" << pending.path << "config from"
                   << sources.configSource;
    QMessageBox box(QMessageBox::Information, tr("服务包"), tr("服务包已保存"), QMessageBox::Close,
                    m_window);
    QString detail = pending.path;
    // Without a dump the box appends why config.json holds only identification.
    if (!dumped)
        detail += QLatin1Char('\n') + tr("config.json 仅含识别信息（%1）").arg(why);
    box.setInformativeText(detail);
    box.exec();
    return true;
}

void ServiceBundleSaver::showFailure(const QString &detail)
{
    QMessageBox box(QMessageBox::Warning, tr("错误"), tr("服务包未保存"), QMessageBox::Close,
                    m_window);
    box.setInformativeText(detail);
    box.exec();
}
