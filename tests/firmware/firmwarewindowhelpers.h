#pragma once

#include "radar_firmwareUpdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// What the window asked for when it wanted a file.
struct FilePickerCall
{
    int calls = 0;
    QString caption;
    QString folder;
    QString filter;
};

// Presses the window's file button and answers in place of the file dialog:
// with `path`, or cancelled when `path` is empty.
inline FilePickerCall chooseFirmwareFile(radar_firmwareUpdate &window, const QString &path)
{
    auto call = std::make_shared<FilePickerCall>();
    window.setFilePicker([call, path](QWidget *, const QString &caption, const QString &folder,
                                      const QString &filter) {
        ++call->calls;
        call->caption = caption;
        call->folder = folder;
        call->filter = filter;
        return path;
    });
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("pushButton_firewareUpdate")),
                      Qt::LeftButton);
    return *call;
}

inline QString windowLog(radar_firmwareUpdate &window)
{
    return window.findChild<QTextEdit *>(QStringLiteral("textEdit_updateProc"))->toPlainText();
}

inline QPushButton *startButton(radar_firmwareUpdate &window)
{
    return window.findChild<QPushButton *>(QStringLiteral("pushButton_startUpdate"));
}

inline QPushButton *fileButton(radar_firmwareUpdate &window)
{
    return window.findChild<QPushButton *>(QStringLiteral("pushButton_firewareUpdate"));
}

inline void pressStart(radar_firmwareUpdate &window)
{
    QTest::mouseClick(startButton(window), Qt::LeftButton);
}

// Whether this process holds a descriptor on the file at `path`.
inline bool fileOpenInProcess(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QFileInfoList fds
        = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo &fd : fds) {
        if (fd.symLinkTarget() == target)
            return true;
    }
    return false;
}

// Opening a FIFO for reading blocks until a writer comes. Should the window
// ever do that, this writer turns the hang into a failing test: after
// `afterMs` it opens the write end and closes it again.
class FifoRescuer
{
public:
    explicit FifoRescuer(const QString &path, int afterMs = 3000)
        : m_path(QFile::encodeName(path)), m_thread([this, afterMs]() {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_done.wait_for(lock, std::chrono::milliseconds(afterMs),
                                  [this]() { return m_finished; }))
                  return;
              const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0)
                  ::close(fd);
          })
    { }
    ~FifoRescuer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};
