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
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>

#include <unistd.h>

namespace {

// The window's own setting of the shipment results' folder.
const char kResultFolderKey[] = "shipment/resultFolder";
constexpr qint64 kMaxStationRecordBytes = 256LL * 1024 * 1024;
constexpr qint64 kMicrosPerSecond = 1000000;

// The station record's text; empty when there is none. False with the
// file and the reason when it is there but cannot be read.
bool readStationRecord(const QString &path, QByteArray *text, QString *error)
{
    if (!RecordingFiles::taken(path))
        return true;
    const RecordingFiles::Opened opened = RecordingFiles::openRegular(path);
    if (opened.fd < 0) {
        *error = opened.error;
        return false;
    }
    QFile file;
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    *text = opened.size > kMaxStationRecordBytes ? QByteArray()
                                                 : file.read(kMaxStationRecordBytes + 1);
    if (opened.size > kMaxStationRecordBytes || text->size() > kMaxStationRecordBytes) {
        *error = QStringLiteral("%1: larger than %2 bytes").arg(path).arg(kMaxStationRecordBytes);
        text->clear();
        return false;
    }
    return true;
}

} // namespace

ServiceBundleSaver::ServiceBundleSaver(QHBoxLayout *row, const QFont &font, RadarSession *session,
                                       const QList<RadarLink *> &liveLinks, QWidget *window)
    : QObject(window), m_session(session), m_window(window)
{
    m_ring.setLimits(ServiceBundle::kDefaultSeconds * kMicrosPerSecond, LinkRing::kDefaultMaxBytes);
    m_button = new QPushButton(tr("保存服务包…"), window);
    m_button->setObjectName(QStringLiteral("pushButton_saveServiceBundle"));
    m_button->setFont(font);
    m_button->setToolTip(tr("最近 %1 秒的通信、雷达身份与配置、工位记录，存为一个文件")
                             .arg(ServiceBundle::kDefaultSeconds));
    row->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &ServiceBundleSaver::chooseAndSave);

    for (RadarLink *link : liveLinks) {
        connect(link, &RadarLink::opened, this, [this, link]() {
            m_ring.attach(link);
            if (m_session->isIdentified())
                m_ring.noteIdentity(recordedIdentity(m_session->identity()));
        });
        connect(link, &RadarLink::closed, this, [this, link]() {
            if (m_ring.isAttached())
                m_ring.detach();
            Q_UNUSED(link);
        });
    }
    connect(session, &RadarSession::identified, this, [this](const RadarIdentity &identity) {
        if (m_ring.isAttached())
            m_ring.noteIdentity(recordedIdentity(identity));
    });
}

QString ServiceBundleSaver::stationRecordPath() const
{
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
    const QString who = m_session->isIdentified() && !identity.serialNumber.isEmpty()
        ? identity.serialNumber
        : QStringLiteral("radar");
    QString stem
        = QStringLiteral("bundle_%1_%2")
              .arg(who, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    stem.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    const QString folder = m_folder.isEmpty() ? QDir::homePath() : m_folder;
    QDir().mkpath(folder);
    const QString path = QFileDialog::getSaveFileName(
        m_window, tr("保存服务包"), QDir(folder).filePath(stem + QStringLiteral(".tar.gz")),
        tr("服务包 (*.tar.gz);;所有文件 (*)"));
    if (!path.isEmpty())
        save(path);
}

bool ServiceBundleSaver::save(const QString &path)
{
    const qint64 nowUs = LinkRing::wallClockUs();
    const LinkRing::Snapshot shot
        = m_ring.snapshot(ServiceBundle::kDefaultSeconds * kMicrosPerSecond, nowUs);
    if (shot.lines.isEmpty()) {
        showFailure(tr("还没有可保存的通信：先连接雷达。"));
        return false;
    }
    ServiceBundle::Sources sources;
    sources.tool = QCoreApplication::applicationName();
    sources.toolVersion = QCoreApplication::applicationVersion();
    sources.createdUs = nowUs;
    sources.seconds = ServiceBundle::kDefaultSeconds;
    sources.header = shot.header;
    sources.overCan = shot.header.link.kind == LinkSettings::Kind::Can;
    sources.recording = shot.lines;
    // The window reads no configuration behind the user's back: what the
    // radar's identification said of it.
    RadarProfile profile;
    if (shot.header.identified) {
        const RecordingIdentity &identity = shot.header.identity;
        profile.identification = identity.identification;
        profile.hardwareVersion = identity.hardwareText;
        profile.serialNumber = identity.serialNumber;
        if (identity.radarId >= 0)
            profile.radarId = identity.radarId;
    }
    sources.config = RadarProfileDocument::toJson(profile);
    QString error;
    if (!readStationRecord(stationRecordPath(), &sources.stationRecord, &error))
        qCWarning(lcApp) << "station record not in the bundle:" << error;

    if (!ServiceBundle::write(path, ServiceBundle::assemble(sources), &error)) {
        showFailure(error);
        return false;
    }
    qCDebug(lcApp) << "service bundle written to" << path;
    QMessageBox box(QMessageBox::Information, tr("服务包"), tr("服务包已保存"), QMessageBox::Close,
                    m_window);
    box.setInformativeText(path);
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
