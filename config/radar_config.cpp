/*
 * A configuration window for a radar. Its buttons turn user input into request bytes through
 * RadarConfigCodec and emit them as signals. The matching `_ret` slots receive the radar's
 * replies, decode them through the same codec, and show them in labels or in the result log
 * `textEdit_AKC`. A second path runs profiles: `ProfileRun` reads settings from the radar or
 * applies them over the `RadarSession` given to `setProfileSession`. This window supplies that
 * run's timer, relays its requests to the session, and redoes the link when the run asks for it.
 * The log reports the run's outcome.
 */
#include "radar_config.h"
#include "ui_radar_config.h"

#include "profilerun.h"
#include "radarconfigcodec.h"
#include "radarprofile.h"
#include "radarsession.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

#include <iterator>

namespace {

using namespace RadarConfigCodec;

// The position list in list order; the radar IDs they stand for are the
// codec's (1, 2, 4, 5).
const char *const kPositionItems[] = {
    QT_TRANSLATE_NOOP("radar_config", "1 (前雷达)"),
    QT_TRANSLATE_NOOP("radar_config", "2 (后雷达)"),
    QT_TRANSLATE_NOOP("radar_config", "4 (左雷达)"),
    QT_TRANSLATE_NOOP("radar_config", "5 (右雷达)"),
};

// The list used when `idListKind` is 2. `radarIdFromList` takes the ID from the combo index, so
// item i sends radar ID i + 1.
const char *const kNumberedItems[] = {
    QT_TRANSLATE_NOOP("radar_config", "雷达ID1"), QT_TRANSLATE_NOOP("radar_config", "雷达ID2"),
    QT_TRANSLATE_NOOP("radar_config", "雷达ID3"), QT_TRANSLATE_NOOP("radar_config", "雷达ID4"),
    QT_TRANSLATE_NOOP("radar_config", "雷达ID5"), QT_TRANSLATE_NOOP("radar_config", "雷达ID6"),
    QT_TRANSLATE_NOOP("radar_config", "雷达ID7"), QT_TRANSLATE_NOOP("radar_config", "雷达ID8"),
};

// The frame-type handler compares the combo's text with the translations of these two strings. The
// combo must therefore be filled from these same strings through `translated`.
const char kStandardFrame[] = QT_TRANSLATE_NOOP("radar_config", "标准帧");
const char kExtendedFrame[] = QT_TRANSLATE_NOOP("radar_config", "扩展帧");

// Result messages of the change requests, one row per request kind (in the
// order of radar_config::ChangeKind).
struct ResultMessages
{
    const char *success;
    const char *failedWithCode;
    const char *failed;
    bool serialForm; // on serial the result comes as the 6-byte reply header
};

// Indexed by the `ChangeKind` value, so the rows must stay in enum order. Only the sensitivity and
// baud rows set `serialForm`, and only those two parse a serial-link reply as the 6-byte header.
// All other rows read a single status byte.
const ResultMessages kResultMessages[] = {
    {QT_TRANSLATE_NOOP("radar_config", "雷达ID配置成功，请重启雷达，断开上位机后重新连接"),
     QT_TRANSLATE_NOOP("radar_config", "雷达ID配置失败，错误码:"),
     QT_TRANSLATE_NOOP("radar_config", "雷达ID配置失败"), false},
    {QT_TRANSLATE_NOOP("radar_config", "雷达灵敏度配置成功，请重启雷达，断开上位机后重新连接"),
     QT_TRANSLATE_NOOP("radar_config", "雷达灵敏度配置失败，错误码:"),
     QT_TRANSLATE_NOOP("radar_config", "雷达灵敏度配置失败"), true},
    {QT_TRANSLATE_NOOP("radar_config", "CAN ID 配置成功，请重启雷达，断开上位机后重新连接"),
     QT_TRANSLATE_NOOP("radar_config", "CAN ID 配置失败，错误码:"),
     QT_TRANSLATE_NOOP("radar_config", "CAN ID 配置失败"), false},
    {QT_TRANSLATE_NOOP("radar_config", "CAN 波特率配置成功，请重启雷达，断开上位机后重新连接"),
     QT_TRANSLATE_NOOP("radar_config", "CAN 波特率配置失败，错误码:"),
     QT_TRANSLATE_NOOP("radar_config", "CAN 波特率配置失败"), true},
    {QT_TRANSLATE_NOOP("radar_config", "CAN 帧类型配置成功，请重启雷达，断开上位机后重新连接"),
     QT_TRANSLATE_NOOP("radar_config", "CAN 帧类配置失败，错误码:"),
     QT_TRANSLATE_NOOP("radar_config", "CAN 帧类配置失败"), false},
};

// Logged when the radar answers a query with a non-zero status; the code follows.
const char kHwQueryFailed[] = QT_TRANSLATE_NOOP("radar_config", "雷达硬件版本查询失败，错误码:");
const char kSwQueryFailed[] = QT_TRANSLATE_NOOP("radar_config", "雷达软件版本查询失败，错误码:");
const char kIdQueryFailed[] = QT_TRANSLATE_NOOP("radar_config", "雷达ID查询失败，错误码:");
const char kSnQueryFailed[] = QT_TRANSLATE_NOOP("radar_config", "雷达SN号查询失败，错误码:");
const char kSensitivityQueryFailed[]
    = QT_TRANSLATE_NOOP("radar_config", "雷达灵敏度查询失败，错误码:");

// Left untranslated. A label shows this after its query is refused.
const char kUnknownValue[] = "N/A";

// Uses the same "radar_config" context that `QT_TRANSLATE_NOOP` marked. The click handlers match
// combo text by calling this again, so they get the same string the constructor filled in.
QString translated(const char *source)
{
    return QCoreApplication::translate("radar_config", source);
}

} // namespace

// The int arguments are narrowed to quint8 members. `plotState` chooses the radar-ID list (1 for
// positions, 2 for numbered), and a true `vendorLabelSet` hides the sensitivity controls.
radar_config::radar_config(int commType, bool vendorLabelSet, int plotState, QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::radar_config),
      commType(quint8(commType)),
      hideSensitivity(quint8(vendorLabelSet)),
      idListKind(quint8(plotState))
{
    ui->setupUi(this);
    // Must run before `setFixedSize`. It grows the window by the profile group, and the fixed size
    // then includes that extra height.
    addProfileButtons();
    setFixedSize(size());
    statusBar()->hide();
    ui->groupBox_5->hide();

    // A serial link has no radar-ID, CAN ID or frame-type request, so those controls are hidden.
    // The baud combo is relabelled and offers serial rates, which `baudRequest` sends as numbers.
    if (this->commType == kSerialLink) {
        for (QWidget *w :
             {static_cast<QWidget *>(ui->label_2), static_cast<QWidget *>(ui->comboBox_radaIDCfg),
              static_cast<QWidget *>(ui->pushButton_radarIDSet),
              static_cast<QWidget *>(ui->label_15), static_cast<QWidget *>(ui->lineEdit_CANIDCfg),
              static_cast<QWidget *>(ui->pushButton_CANID_set),
              static_cast<QWidget *>(ui->label_17), static_cast<QWidget *>(ui->comboBox_CANTypeCfg),
              static_cast<QWidget *>(ui->pushButton_CANType_set)})
            w->hide();
        ui->label_16->setText(tr("串口波特率配置"));
        ui->comboBox_CANBaudCfg->addItems({QStringLiteral("115200"), QStringLiteral("921600")});
    } else if (idListKind == 1 || idListKind == 2) {
        // On a CAN link with any other `idListKind`, the three combos keep only what the form
        // itself gives them.
        if (idListKind == 1) {
            for (const char *item : kPositionItems)
                ui->comboBox_radaIDCfg->addItem(translated(item));
        } else {
            for (const char *item : kNumberedItems)
                ui->comboBox_radaIDCfg->addItem(translated(item));
        }
        ui->comboBox_CANBaudCfg->addItems({QStringLiteral("500K"), QStringLiteral("1000K")});
        ui->comboBox_CANTypeCfg->addItems({translated(kStandardFrame), translated(kExtendedFrame)});
    }

    if (hideSensitivity != 0) {
        ui->label_6->hide();
        ui->label_sensitivity->hide();
        ui->pushButton_sensitivityGet->hide();
        ui->groupBox_2->hide();
    }

    ui->textEdit_AKC->clear();
    setWindowTitle(tr("雷达配置"));
}

radar_config::~radar_config()
{
    delete ui;
}

// --- Requests ---

void radar_config::on_pushButton_hwGet_clicked()
{
    emit radar_hwVerGet_signal(queryRequest(kHwVersionGet, commType));
}

void radar_config::on_pushButton_swGet_clicked()
{
    emit radar_swVerGet_signal(queryRequest(kSwVersionGet, commType));
}

void radar_config::on_pushButton_radarIDGet_clicked()
{
    emit radar_IDGet_signal(queryRequest(kRadarIdGet, commType));
}

void radar_config::on_pushButton_radarSNGet_clicked()
{
    emit radar_SNGet_signal(queryRequest(kSerialNumberGet, commType));
}

void radar_config::on_pushButton_sensitivityGet_clicked()
{
    emit radar_sensitivityGet_signal(queryRequest(kSensitivityGet, commType));
}

// The loop does not break, so the last matching position wins. With no match, `matched` stays -1
// and list kind 1 sends ID 0. List kind 2 ignores `matched`: index 0 sends ID 1.
void radar_config::on_pushButton_radarIDSet_clicked()
{
    const QString current = ui->comboBox_radaIDCfg->currentText();
    int matched = -1;
    for (int i = 0; i < int(std::size(kPositionItems)); ++i) {
        if (current == translated(kPositionItems[i]))
            matched = i;
    }
    const quint8 id = radarIdFromList(idListKind, matched, ui->comboBox_radaIDCfg->currentIndex());
    emit radar_IDSet_signal(radarIdRequest(id));
}

void radar_config::on_pushButton_sensitivitySet_clicked()
{
    quint8 value = 0;
    // Text that does not parse, or falls outside the codec's range, is only logged and nothing is
    // emitted.
    if (!parseSensitivity(ui->lineEdit_sensitivityCfg->text(), &value)) {
        ui->textEdit_AKC->append(logLine(QTime::currentTime(), kRangeTimeFormat,
                                         tr("请输入正确的灵敏度值，灵敏度范围 0~100")));
        return;
    }
    emit radar_sensitivitySet_signal(sensitivityRequest(value, commType));
}

void radar_config::on_pushButton_CANID_set_clicked()
{
    QByteArray request;
    // Each error case logs a message and returns. Only `CanIdError::None` leaves a filled
    // `request` to emit.
    switch (canIdRequest(ui->lineEdit_CANIDCfg->text(), &request)) {
    case CanIdError::Empty:
        ui->textEdit_AKC->append(tr("输入的 CAN ID 为空，请输入要更改的 CAN ID"));
        return;
    case CanIdError::OutOfRange:
        ui->textEdit_AKC->append(tr("输入的 CAN ID 超出范围，请重新输入"));
        return;
    case CanIdError::NotHex:
        ui->textEdit_AKC->append(tr("输入的 CAN ID 含有非十六进制字符，请只输入 0-9、A-F"));
        return;
    case CanIdError::None:
        break;
    }
    emit radar_CAN_IDSet_signal(request);
}

void radar_config::on_pushButton_CANBaud_set_clicked()
{
    // A serial link sends the combo text ("115200" or "921600") as a number. On CAN, "500K" and
    // "1000K" map to codes, and any other text maps to `kUnknownCode`.
    emit radar_CAN_baudSet_signal(baudRequest(ui->comboBox_CANBaudCfg->currentText(), commType));
}

void radar_config::on_pushButton_CANType_set_clicked()
{
    const QString current = ui->comboBox_CANTypeCfg->currentText();
    // Text matching neither translation still sends a request, carrying `kUnknownCode`.
    quint8 code = kUnknownCode;
    if (current == translated(kStandardFrame))
        code = kFrameStandard;
    else if (current == translated(kExtendedFrame))
        code = kFrameExtended;
    emit radar_CAN_typeSet_signal(canTypeRequest(code));
}

// --- Replies ---

void radar_config::radar_hwVerGet_ret(QByteArray radarData)
{
    // `hwVersionText` returns null unless the payload is exactly 4 bytes, and in that case the
    // label keeps its previous text.
    QByteArray payload;
    if (!takeQueryReply(kHwVersionGet, radarData, ui->label_hw, kHwQueryFailed, &payload))
        return;
    const QString text = hwVersionText(payload);
    if (!text.isNull())
        ui->label_hw->setText(text);
}

void radar_config::radar_swVerGet_ret(QByteArray radarData)
{
    // `swVersionText` never returns null, so an accepted reply always replaces the label, possibly
    // with an empty text.
    QByteArray payload;
    if (takeQueryReply(kSwVersionGet, radarData, ui->label_sw, kSwQueryFailed, &payload))
        ui->label_sw->setText(swVersionText(payload, commType));
}

void radar_config::radar_IDGet_ret(QByteArray radarData)
{
    // `radarIdText` returns null unless the payload is a single byte, and the old label text then
    // stays.
    QByteArray payload;
    if (!takeQueryReply(kRadarIdGet, radarData, ui->label_radarID, kIdQueryFailed, &payload))
        return;
    const QString text = radarIdText(payload);
    if (!text.isNull())
        ui->label_radarID->setText(text);
}

void radar_config::radar_SNGet_ret(QByteArray radarData)
{
    QByteArray payload;
    if (takeQueryReply(kSerialNumberGet, radarData, ui->label_radarSN, kSnQueryFailed, &payload))
        ui->label_radarSN->setText(serialNumberText(payload, commType));
}

void radar_config::radar_sensitivityGetGet_ret(QByteArray radarData)
{
    // As with the radar ID, a payload other than a single byte leaves the label unchanged.
    QByteArray payload;
    if (!takeQueryReply(kSensitivityGet, radarData, ui->label_sensitivity, kSensitivityQueryFailed,
                        &payload))
        return;
    const QString text = sensitivityText(payload);
    if (!text.isNull())
        ui->label_sensitivity->setText(text);
}

bool radar_config::takeQueryReply(quint8 command, const QByteArray &radarData, QLabel *label,
                                  const char *failedWithCode, QByteArray *payload)
{
    // A CAN reply, or a serial reply whose header does not check out, keeps `QueryReply`'s default
    // status and carries the whole reply as payload.
    const QueryReply reply = queryReply(radarData, Command(command), commType);
    if (reply.status == 0) {
        *payload = reply.payload;
        return true;
    }
    // The payload of a refused query is no value, and an earlier value is no
    // longer known to hold.
    label->setText(QLatin1String(kUnknownValue));
    // For example, status 3 appends the translated failure text followed by "3", stamped with the
    // current time.
    ui->textEdit_AKC->append(logLine(QTime::currentTime(), kResultTimeFormat,
                                     translated(failedWithCode) + QString::number(reply.status)));
    return false;
}

void radar_config::radar_CAN_IDSet_ret(QByteArray radarData)
{
    // This slot is reported with the radar-ID row of `kResultMessages`. The CAN ID row is used by
    // `radar_CAN_IDSet_IDSet_ret`.
    showChangeResult(RadarIdChange, radarData);
}

void radar_config::radar_sensitivitySet_ret(QByteArray radarData)
{
    showChangeResult(SensitivityChange, radarData);
}

void radar_config::radar_CAN_IDSet_IDSet_ret(QByteArray radarData)
{
    showChangeResult(CanIdChange, radarData);
}

void radar_config::radar_CAN_baudSet_IDSet_ret(QByteArray radarData)
{
    showChangeResult(BaudChange, radarData);
}

void radar_config::radar_CAN_typeSet_IDSet_ret(QByteArray radarData)
{
    showChangeResult(FrameTypeChange, radarData);
}

void radar_config::showChangeResult(ChangeKind kind, const QByteArray &radarData)
{
    // A profile run says what became of its settings in lines of its own.
    if (m_profileRun && m_profileRun->isRunning())
        return;
    const ResultMessages &messages = kResultMessages[kind];
    // On serial, a sensitivity reply of 01 05 88 08 00 00 gives code 5 and logs the failure text
    // with "5". A reply of the wrong shape keeps `ChangeResult`'s default kind.
    const ChangeResult result
        = changeResult(radarData, messages.serialForm && commType == kSerialLink);
    QString text;
    switch (result.kind) {
    case ChangeResult::Success:
        text = translated(messages.success);
        break;
    case ChangeResult::FailedWithCode:
        text = translated(messages.failedWithCode) + QString::number(result.code);
        break;
    case ChangeResult::Failed:
        text = translated(messages.failed);
        break;
    }
    ui->textEdit_AKC->append(logLine(QTime::currentTime(), kResultTimeFormat, text));
}

// --- Profiles ---

void radar_config::addProfileButtons()
{
    // Built in code rather than in the form. Its two buttons and `ProfileRun` are wired up here,
    // once, from the constructor.
    auto *group = new QGroupBox(tr("配置文件"), ui->centralwidget);
    group->setObjectName(QStringLiteral("groupBox_profile"));
    auto *row = new QHBoxLayout(group);
    m_saveProfile = new QPushButton(tr("保存配置文件…"), group);
    m_saveProfile->setObjectName(QStringLiteral("pushButton_saveProfile"));
    m_applyProfile = new QPushButton(tr("应用配置文件…"), group);
    m_applyProfile->setObjectName(QStringLiteral("pushButton_applyProfile"));
    row->addWidget(m_saveProfile);
    row->addWidget(m_applyProfile);
    // Above the result log; the window grows by the group, the rest keeps its size.
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->groupBox_4), group);
    // Adds the group's preferred height plus one layout spacing, so the existing groups keep their
    // sizes.
    resize(width(), height() + group->sizeHint().height() + ui->verticalLayout->spacing());
    connect(m_saveProfile, &QPushButton::clicked, this, &radar_config::saveProfile);
    connect(m_applyProfile, &QPushButton::clicked, this, &radar_config::applyProfile);

    // The default picker opens a file dialog. `setFilePicker` can replace it, for example to
    // choose paths without a dialog.
    m_picker = [](QWidget *parent, const QString &caption, const QString &folder,
                  const QString &filter, bool save) {
        return save ? QFileDialog::getSaveFileName(parent, caption, folder, filter)
                    : QFileDialog::getOpenFileName(parent, caption, folder, filter);
    };
    m_profileRun = new ProfileRun(this);
    // A single-shot timer: `ProfileRun` starts it again for each wait via `timerRestart`, and each
    // timeout calls `tick` once.
    m_profileTimer = new QTimer(this);
    m_profileTimer->setSingleShot(true);
    connect(m_profileTimer, &QTimer::timeout, m_profileRun, &ProfileRun::tick);
    connect(m_profileRun, &ProfileRun::timerRestart, m_profileTimer,
            [this](int ms) { m_profileTimer->start(ms); });
    connect(m_profileRun, &ProfileRun::timerStop, m_profileTimer, &QTimer::stop);
    // `m_session` is a `QPointer`, so after the session is destroyed the run's requests are
    // dropped instead of used.
    connect(m_profileRun, &ProfileRun::request, this,
            [this](const QByteArray &bytes, int serialCode, bool serialPayload) {
                if (m_session)
                    m_session->relayRequest(bytes, serialCode, serialPayload);
            });
    connect(m_profileRun, &ProfileRun::setting, this, &radar_config::showProfileLine);
    // The link is closed and opened again from the event loop, never from
    // inside one of its own signals.
    connect(m_profileRun, &ProfileRun::relink, this, [this](const LinkSettings &settings) {
        QTimer::singleShot(0, this, [this, settings]() { relink(settings); });
    });
    connect(m_profileRun, &ProfileRun::finished, this,
            [this](ProfileRun::Outcome outcome) { profileRunFinished(int(outcome)); });
    refreshProfileButtons();
}

void radar_config::setFilePicker(FilePicker picker)
{
    // Takes effect from the next save or apply, because both call `m_picker` each time.
    m_picker = std::move(picker);
}

void radar_config::setProfileSession(RadarSession *session)
{
    // Removes only those connections from the old session whose receiver is this window.
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (session) {
        connect(session, &RadarSession::reply, m_profileRun, &ProfileRun::reply);
        // While a relink is pending, the first identification completes it. The run then gets the
        // identity and the settings the link is actually using.
        connect(session, &RadarSession::identified, this, [this](const RadarIdentity &identity) {
            if (m_relinking && m_session && m_session->link()) {
                m_relinking = false;
                m_profileRun->identified(identity, m_session->link()->settings());
            }
            refreshProfileButtons();
        });
        // A failed poll matters here only during a relink. The failure is cleared on the session
        // and the run is told the radar did not answer.
        connect(session, &RadarSession::pollFailed, this, [this]() {
            if (!m_relinking)
                return;
            m_relinking = false;
            if (m_session)
                m_session->clearFailure();
            m_profileRun->unidentified();
        });
    }
    refreshProfileButtons();
}

void radar_config::refreshProfileButtons()
{
    // Both buttons are enabled only with an identified session, an open link and no run in
    // progress. Each state change calls this again.
    const bool ready = m_session && m_session->isIdentified() && m_session->isLinkOpen()
        && !m_profileRun->isRunning();
    m_saveProfile->setEnabled(ready);
    m_applyProfile->setEnabled(ready);
}

void radar_config::appendResult(const QString &text)
{
    ui->textEdit_AKC->append(logLine(QTime::currentTime(), kResultTimeFormat, text));
}

void radar_config::saveProfile()
{
    // Only the path is chosen here. The file is written in `profileRunFinished` once the Dump run
    // has read the radar.
    const QString path
        = m_picker(this, tr("保存配置文件"), m_profileFolder, tr("配置文件 (*.json)"), true);
    if (path.isEmpty())
        return;
    m_profilePath = path;
    m_profileFolder = QFileInfo(path).absolutePath();
    startProfileRun(int(ProfileRun::Mode::Dump));
}

void radar_config::applyProfile()
{
    const QString path
        = m_picker(this, tr("应用配置文件"), m_profileFolder, tr("配置文件 (*.json)"), false);
    if (path.isEmpty())
        return;
    m_profilePath = path;
    m_profileFolder = QFileInfo(path).absolutePath();
    RadarProfile profile;
    QString error;
    // A file that does not load, or that fails the link check below, is reported and no setting is
    // sent.
    if (!RadarProfileDocument::load(path, &profile, &error)) {
        appendResult(tr("配置文件无法使用，未发送任何设置：%1").arg(error));
        return;
    }
    // Passes whether this window works over CAN. A non-empty answer explains why the profile does
    // not fit the link.
    const QString wrongLink = ProfileRun::linkProblem(profile, commType == kCanLink);
    if (!wrongLink.isEmpty()) {
        appendResult(tr("配置文件无法使用，未发送任何设置：%1")
                         .arg(path + QStringLiteral(": ") + wrongLink));
        return;
    }
    // Counts are reset per run. The profile's model text is kept for the other-model message at
    // the end.
    m_profileCounts = QJsonObject();
    m_profileModel = profile.identification.value_or(QString());
    // Without a session or link the profile has been checked, but no run starts and nothing is
    // logged.
    if (!m_session || !m_session->link())
        return;
    m_profileRun->start(ProfileRun::Mode::Apply, profile, false, m_session->identity(),
                        m_session->link()->settings());
    refreshProfileButtons();
}

void radar_config::startProfileRun(int mode)
{
    if (!m_session || !m_session->link())
        return;
    // Dump starts from an empty `RadarProfile`, and the run fills it from the radar's answers.
    m_profileRun->start(ProfileRun::Mode(mode), RadarProfile(), false, m_session->identity(),
                        m_session->link()->settings());
    refreshProfileButtons();
}

void radar_config::relink(const LinkSettings &settings)
{
    // With no link to redo, the run is told at once that the radar is not identified, so it does
    // not wait.
    RadarLink *link = m_session ? m_session->link() : nullptr;
    if (!link) {
        m_profileRun->unidentified();
        return;
    }
    m_session->disconnectLink();
    link->setSettings(settings);
    // Set before `connectLink`, so the `identified` and `pollFailed` handlers in
    // `setProfileSession` treat the answer as the run's.
    m_relinking = true;
    if (!m_session->connectLink(link).ok()) {
        m_relinking = false;
        m_profileRun->unidentified();
    }
}

void radar_config::showProfileLine(const QJsonObject &line)
{
    // A null value shows as "?". Numbers and booleans go through `QVariant` to text.
    auto shown = [](const QJsonValue &value) {
        if (value.isNull())
            return QStringLiteral("?");
        return value.isString() ? value.toString() : value.toVariant().toString();
    };
    const QString result = line.value(QStringLiteral("result")).toString();
    // A line such as {"name":"baud","from":500,"to":1000,"result":"changed"} shows as "baud: 500 →
    // 1000: changed".
    QString text = QStringLiteral("%1: %2 → %3: %4")
                       .arg(line.value(QStringLiteral("name")).toString(),
                            shown(line.value(QStringLiteral("from"))),
                            shown(line.value(QStringLiteral("to"))), result);
    if (line.contains(QStringLiteral("code")))
        text += QStringLiteral(" (%1)").arg(line.value(QStringLiteral("code")).toInt());
    if (line.contains(QStringLiteral("why")))
        text += QStringLiteral(" (%1)").arg(line.value(QStringLiteral("why")).toString());
    // Counts every `result` text, but the apply summary shows only four of them.
    m_profileCounts.insert(result, m_profileCounts.value(result).toInt() + 1);
    appendResult(text);
}

void radar_config::profileRunFinished(int outcome)
{
    using Outcome = ProfileRun::Outcome;
    const Outcome how = Outcome(outcome);
    refreshProfileButtons();
    // `NoAnswer` and `OtherModel` end the run without writing a file or printing a summary.
    if (how == Outcome::NoAnswer) {
        appendResult(tr("雷达未应答查询，配置文件操作已停止"));
        return;
    }
    if (how == Outcome::OtherModel) {
        appendResult(
            tr("配置文件属于另一型号（%1），雷达为 %2，未发送任何设置")
                .arg(m_profileModel, m_session ? m_session->identity().identification : QString()));
        return;
    }
    // A completed Dump writes what the run read to the path chosen in `saveProfile`.
    if (m_profileRun->mode() == ProfileRun::Mode::Dump) {
        QString error;
        if (RadarProfileDocument::save(m_profilePath, m_profileRun->radarProfile(), &error))
            appendResult(tr("配置文件已保存：%1").arg(m_profilePath));
        else
            appendResult(tr("配置文件保存失败：%1").arg(error));
        return;
    }
    // Reads the counts filled by `showProfileLine`. A key never seen shows as 0.
    appendResult(tr("配置文件已应用：%1 项已更改，%2 项未变，%3 项被拒绝，%4 项未验证")
                     .arg(m_profileCounts.value(QStringLiteral("changed")).toInt())
                     .arg(m_profileCounts.value(QStringLiteral("unchanged")).toInt())
                     .arg(m_profileCounts.value(QStringLiteral("refused")).toInt())
                     .arg(m_profileCounts.value(QStringLiteral("not verified")).toInt()));
}
