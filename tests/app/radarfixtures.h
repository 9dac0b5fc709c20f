#pragma once

#include "radarframes.h"

#include <QApplication>
#include <QByteArray>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

// Closes every modal message box as soon as it shows and keeps its text.
class ModalCloser
{
public:
    ModalCloser()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                texts << box->text();
                titles << box->windowTitle();
                details << box->informativeText();
            }
            modal->close();
        });
        m_timer.start(20);
    }

    QStringList texts;
    QStringList titles;
    QStringList details; // informative texts

private:
    QTimer m_timer;
};
