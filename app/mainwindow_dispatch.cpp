// Everything the radar sends arrives here and is routed by link phase.
#include "mainwindow.h"
#include "radarlog.h"
#include "ui_mainwindow.h"

#include "receivedispatch.h"

#include <QTimer>

#include <cstring>

namespace {

const QString kNotKnown = QStringLiteral("N/A");

} // namespace

void MainWindow::canDataReV(VCI_CAN_OBJ *frames, DWORD dwRel)
{
    if (m_disconnectPending) {
        portDisConnect();
        return;
    }
    if (!frames || dwRel == 0)
        return;

    if (ui->label_canType->text() == kNotKnown) {
        // The first frame of the connection decides the frame type for good.
        if (frames[0].ExternFlag == 0) {
            canThread->canType = 0;
            ui->label_canType->setText(tr("标准帧"));
        } else if (frames[0].ExternFlag == 1) {
            canThread->canType = 1;
            ui->label_canType->setText(tr("扩展帧"));
        }
        ui->label_commType->setText(tr("CAN 通信"));
        ui->label_commStatus->setText(tr("已连接"));
    }

    for (DWORD i = 0; i < dwRel; ++i) {
        routeCanFrame(frames[i]);
        std::memset(&frames[i], 0, sizeof frames[i]);
    }
}

void MainWindow::routeCanFrame(const VCI_CAN_OBJ &frame)
{
    using namespace ReceiveDispatch;
    switch (ReceiveDispatch::routeCanFrame(frame.ID, linkPhase, m_shipmentTesting, m_radarID)) {
    case CanRoute::AttributeReassembly:
        if (attributeAssembler.addFrame(rxBuffer, frame.Data, frame.DataLen)) {
            if (pollTimer)
                pollTimer->stop();
            m_count = 0;
            qCDebug(lcRadar) << "data size:" << rxBuffer.size();
            qCDebug(lcRadar) << "data1:" << rxBuffer.toHex(' ');
            // The handler clears the receive buffer, so it gets its own copy.
            const QByteArray record = rxBuffer;
            handleAttributeRecord(record, true);
        }
        break;
    case CanRoute::TestModeAck:
        beginTestRun(frame);
        break;
    case CanRoute::AntennaTest:
        gradeCanFrame(frame);
        break;
    case CanRoute::ReplyReassembly: {
        ReplyItem item {Reply::Swallowed, QByteArray()};
        if (addCanReplyFrame(rxBuffer, frame.Data, frame.DataLen, item))
            emitReply(item);
        break;
    }
    case CanRoute::TargetDispatch:
        dispatchTargetFrame(frame);
        break;
    case CanRoute::Ignore:
        break;
    }
}

void MainWindow::uartDataReV(QByteArray data)
{
    using namespace ReceiveDispatch;
    if (ui->label_commType->text() == kNotKnown) {
        ui->label_commType->setText(tr("串口通信"));
        ui->label_commStatus->setText(tr("已连接"));
    }

    switch (routeSerialChunk(linkPhase, m_shipmentTesting)) {
    case SerialRoute::AttributeSearch: {
        const AttributeSearchResult result = searchAttributeFrame(rxBuffer, data);
        if (result.found) {
            if (pollTimer)
                pollTimer->stop();
            // The poll succeeded; from here on the count numbers the samples.
            m_count = 0;
            handleAttributeRecord(result.record, false);
        }
        break;
    }
    case SerialRoute::TestModeAck:
        beginTestRun(data);
        break;
    case SerialRoute::ShipmentData:
        gradeSerialData(data);
        break;
    case SerialRoute::ReplyThenTargets: {
        const QVector<ReplyItem> replies = parseSerialReplies(rxBuffer, data);
        for (const ReplyItem &item : replies)
            emitReply(item);
        dispatchTargetChunk(data);
        break;
    }
    case SerialRoute::Ignore:
        break;
    }
}

void MainWindow::emitReply(const ReceiveDispatch::ReplyItem &item)
{
    using ReceiveDispatch::Reply;
    switch (item.reply) {
    case Reply::HwVerGet:
        emit radar_hwVerGet_ret_signal(item.data);
        break;
    case Reply::SwVerGet:
        emit radar_swVerGet_ret_signal(item.data);
        break;
    case Reply::IDGet:
        emit radar_IDGet_ret_signal(item.data);
        break;
    case Reply::SNGet:
        emit radar_SNGet_ret_signal(item.data);
        break;
    case Reply::SensitivityGet:
        emit radar_sensitivityGet_ret_signal(item.data);
        break;
    case Reply::IDSet:
        emit radar_IDSet_ret_signal(item.data);
        break;
    case Reply::SensitivitySet:
        emit radar_sensitivitySet_ret_signal(item.data);
        break;
    case Reply::CanIdSet:
        emit radar_CAN_IDSet_ret_signal(item.data);
        break;
    case Reply::CanBaudSet:
        emit radar_CAN_baudSet_ret_signal(item.data);
        break;
    case Reply::CanTypeSet:
        emit radar_CAN_typeSet_ret_signal(item.data);
        break;
    case Reply::Swallowed:
        break;
    }
}
