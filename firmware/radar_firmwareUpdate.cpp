#include "radar_firmwareUpdate.h"
#include "ui_radar_firmwareUpdate.h"

radar_firmwareUpdate::radar_firmwareUpdate(int commType, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::radar_firmwareUpdate), m_commType(commType)
{
    ui->setupUi(this);
}

radar_firmwareUpdate::~radar_firmwareUpdate()
{
    delete ui;
}

void radar_firmwareUpdate::radar_firewareUpdeteOpen(int, int, int, int, int, QString, int) { }
