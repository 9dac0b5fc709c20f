#pragma once

// Writes that fail as on a full disk, without a disk of their own.
//
// makeFullDevice() puts a node of the kernel's "full" device (what /dev/full
// is: every write fails with ENOSPC) at a path of the test's; it needs the
// right to create device nodes (root). FileSizeLimit makes every write past a
// few bytes fail with EFBIG ("File too large") for the processes started
// while it lives, as any user.

#include <QFile>
#include <QString>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

inline bool makeFullDevice(const QString &path)
{
    constexpr unsigned kMemoryMajor = 1;
    constexpr unsigned kFullMinor = 7;
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666,
                   makedev(kMemoryMajor, kFullMinor))
        == 0;
}

// While it lives, files this process (and the processes it starts) write
// cannot grow past `bytes`; a write past it fails instead of killing the
// writer (SIGXFSZ is ignored, and stays ignored in started programs). Keep it
// only around starting a program: this process's own files are bound too.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_ok)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_ok; }

private:
    rlimit m_saved {};
    bool m_ok = false;
};
