#include "radar_config.h"
#include "ui_radar_config.h"

radar_config::radar_config(int commType, bool vendorLabelSet, int plotState, QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::radar_config),
      m_commType(commType),
      m_hideSensitivity(vendorLabelSet),
      m_idListKind(plotState)
{
    ui->setupUi(this);
}

radar_config::~radar_config()
{
    delete ui;
}

void radar_config::radar_hwVerGet_ret(QByteArray) { }
void radar_config::radar_swVerGet_ret(QByteArray) { }
void radar_config::radar_IDGet_ret(QByteArray) { }
void radar_config::radar_SNGet_ret(QByteArray) { }
void radar_config::radar_sensitivityGetGet_ret(QByteArray) { }
void radar_config::radar_CAN_IDSet_ret(QByteArray) { }
void radar_config::radar_sensitivitySet_ret(QByteArray) { }
void radar_config::radar_CAN_IDSet_IDSet_ret(QByteArray) { }
void radar_config::radar_CAN_baudSet_IDSet_ret(QByteArray) { }
void radar_config::radar_CAN_typeSet_IDSet_ret(QByteArray) { }
