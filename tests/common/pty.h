#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// A pseudo-terminal pair: the tool opens slavePath() as its serial port, the
// test plays the radar on the master side.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
            return;
        m_slavePath = QString::fromLocal8Bit(ptsname(m_master));
        // Raw mode on the line so bytes pass unchanged in both directions.
        termios tio;
        if (tcgetattr(m_master, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_master, TCSANOW, &tio);
        }
    }
    ~PseudoTerminal()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    bool write(const QByteArray &bytes)
    {
        int done = 0;
        while (done < bytes.size()) {
            const ssize_t n
                = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0) {
                pollfd p {m_master, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            done += int(n);
        }
        return true;
    }

    // Reads what the tool wrote, processing events while waiting, until at
    // least `atLeast` bytes came or `timeoutMs` passed.
    QByteArray read(int atLeast, int timeoutMs = 3000)
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (out.size() < atLeast && timer.elapsed() < timeoutMs) {
            out += readAvailable();
            if (out.size() < atLeast)
                QTest::qWait(5);
        }
        return out;
    }

    QByteArray readAvailable()
    {
        QByteArray out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, int(n));
        }
        return out;
    }

private:
    int m_master = -1;
    QString m_slavePath;
};
