#pragma once

// python-can (Debian python3-can) as the reference for CAN logs: it writes
// Vector ASC and BLF logs from frames a test chooses or from a candump log,
// and reads them back, so that our reader can be held against its reading.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace PythonCan {

inline bool installed()
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import can")});
    return python.waitForFinished(30000) && python.exitStatus() == QProcess::NormalExit
        && python.exitCode() == 0;
}

// Runs `script` with `arguments`; its standard output, or a null array when
// it failed (the error then in `error`).
inline QByteArray run(const QString &script, const QStringList &arguments, QString *error = nullptr,
                      int timeoutMs = 120000)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList {QStringLiteral("-c"), script} + arguments);
    if (!python.waitForFinished(timeoutMs) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(python.readAllStandardError());
        return QByteArray();
    }
    QByteArray out = python.readAllStandardOutput();
    if (out.isNull())
        out = QByteArray("");
    return out;
}

// Writes a Vector log: argv[1] the frames, one a line
// "TIME ID ext|std data|remote|error|fd rx|tx CHANNEL HEX-DATA-OR-DLC" (TIME in
// seconds, CHANNEL from 1, or "-" for a candump log to convert), argv[2] the
// log (.asc or .blf by its name), argv[3] BLF compression level, argv[4] BLF
// container size.
inline const char *writeLogScript()
{
    return R"(import sys, can
src, out = sys.argv[1], sys.argv[2]
level, container = int(sys.argv[3]), int(sys.argv[4])
if out.endswith('.blf'):
    w = can.BLFWriter(out, compression_level=level, max_container_size=container)
else:
    w = can.ASCWriter(out)
if src.endswith('.log'):
    for m in can.CanutilsLogReader(src):
        w.on_message_received(m)
else:
    for line in open(src):
        t, i, ext, kind, d, ch, data = line.split()
        m = can.Message(timestamp=float(t), arbitration_id=int(i, 16), is_extended_id=ext == 'ext',
                        is_rx=d == 'rx', channel=int(ch) - 1)
        if kind == 'remote':
            m.is_remote_frame = True
            m.dlc = int(data)
        elif kind == 'error':
            m.is_error_frame = True
        else:
            m.data = bytearray.fromhex('' if data == '-' else data)
            m.dlc = len(m.data)
            m.is_fd = kind == 'fd'
        w.on_message_received(m)
w.stop()
)";
}

// Reads a log as python-can does (ASC with absolute times) and prints every
// classic frame as frameLine() in tst code prints ours:
// "CHANNEL MICROSECONDS ID ext|std rx|tx DATA" (DATA "r" + DLC for a remote
// frame); error frames and CAN FD frames are left out, as our reader skips them.
inline const char *readLogScript()
{
    return R"(import sys, can
path = sys.argv[1]
r = can.BLFReader(path) if path.endswith('.blf') else can.ASCReader(path, relative_timestamp=False)
for m in r:
    if m.is_error_frame or m.is_fd:
        continue
    data = 'r%d' % m.dlc if m.is_remote_frame else bytes(m.data).hex()
    print('%d %d %x %s %s %s' % (m.channel + 1, round(m.timestamp * 1e6), m.arbitration_id,
          'ext' if m.is_extended_id else 'std', 'rx' if m.is_rx else 'tx', data))
)";
}

} // namespace PythonCan
