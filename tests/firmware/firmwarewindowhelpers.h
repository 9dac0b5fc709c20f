#pragma once

#include "radar_firmwareUpdate.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

// Presses the window's file button and answers the file dialog: selects
// `path`, or cancels when `path` is empty. Returns the folder the dialog opened in.
inline QString chooseFirmwareFile(radar_firmwareUpdate &window, const QString &path)
{
    QString openedIn;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Answered again on every poll until it closes: the dialog may still be
        // loading its folder when it first shows.
        if (openedIn.isEmpty())
            openedIn = dialog->directory().absolutePath();
        if (path.isEmpty()) {
            dialog->reject();
        } else {
            // selectFile() leaves a focused name field alone: type the name instead.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            else
                dialog->selectFile(path);
            if (dialog->selectedFiles() == QStringList {path})
                static_cast<QDialog *>(dialog)->done(QDialog::Accepted); // protected in QFileDialog
        }
    });
    poll.start();
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("pushButton_firewareUpdate")),
                      Qt::LeftButton);
    poll.stop();
    return openedIn;
}

inline QString windowLog(radar_firmwareUpdate &window)
{
    return window.findChild<QTextEdit *>(QStringLiteral("textEdit_updateProc"))->toPlainText();
}

inline void pressStart(radar_firmwareUpdate &window)
{
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("pushButton_startUpdate")),
                      Qt::LeftButton);
}
