#pragma once

#include <QMainWindow>
#include <QString>

namespace Ui {
class radar_firmwareUpdate;
}

// The firmware update window.
class radar_firmwareUpdate : public QMainWindow
{
    Q_OBJECT

public:
    explicit radar_firmwareUpdate(int commType, QWidget *parent = nullptr);
    ~radar_firmwareUpdate() override;

signals:
    void radar_firewareUpdeteStart_signal();

public slots:
    void radar_firewareUpdeteOpen(int deviceType, int debicIndex, int debicCom, int baundRate,
                                  int canType, QString portNum, int portBaud);

private:
    Ui::radar_firmwareUpdate *ui;
    int m_commType;
};
