/*
 * Loads the adapter vendor's library at run time and forwards each call through function pointers
 * resolved by name. load() tries QLibrary once. On a loader failure, explainLoadFailure locates
 * the file itself, either the given path or the bare name in the folders from
 * librarySearchFolders. It then reads each candidate's ELF header with describeForeignFile to name
 * a word-size, byte-order or machine mismatch with this build. Resolution stops at the first
 * missing call and clears all pointers, so the object ends either fully usable or not loaded, and
 * each forwarding method checks m_loaded before calling.
 */
#include "vendorcan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

// Failures are debug lines: with no backend chosen the library is only tried,
// and the caller shows the message where it matters.
Q_LOGGING_CATEGORY(lcVendorCan, "orvane.link.vendorcan")

namespace {

// ELF identification and header fields needed to name a foreign file.
constexpr int kElfHeaderBytes = 20;
// Standard ELF header positions: the class byte at 4, the data-encoding byte at 5, and the 16-bit
// machine field at 18, so the first 20 bytes cover all three.
constexpr int kElfClassOffset = 4;
constexpr int kElfDataOffset = 5;
constexpr int kElfMachineOffset = 18;
constexpr quint8 kElfClass32 = 1;
constexpr quint8 kElfClass64 = 2;
constexpr quint8 kElfLittleEndian = 1;
constexpr quint8 kElfBigEndian = 2;

struct ElfMachine
{
    quint16 number;
    const char *name;
};

// Used only to name machines in messages; a number not listed prints as "machine N".
constexpr ElfMachine kElfMachines[] = {
    {3, "x86 (i386)"}, {8, "MIPS"},        {20, "PowerPC"}, {21, "PowerPC 64"},
    {22, "S/390"},     {40, "ARM"},        {62, "x86-64"},  {183, "ARM 64 (aarch64)"},
    {243, "RISC-V"},   {258, "LoongArch"},
};

#if defined(__x86_64__)
constexpr quint16 kHostMachine = 62;
#elif defined(__i386__)
constexpr quint16 kHostMachine = 3;
#elif defined(__aarch64__)
constexpr quint16 kHostMachine = 183;
#elif defined(__arm__)
constexpr quint16 kHostMachine = 40;
#elif defined(__riscv)
constexpr quint16 kHostMachine = 243;
#elif defined(__loongarch__)
constexpr quint16 kHostMachine = 258;
#elif defined(__powerpc64__)
constexpr quint16 kHostMachine = 21;
#else
constexpr quint16 kHostMachine = 0; // unknown: the machine field is not judged
#endif

// The class follows the pointer size: 8-byte pointers give class 2 (64-bit), anything else class
// 1.
constexpr quint8 kHostClass = sizeof(void *) == 8 ? kElfClass64 : kElfClass32;
constexpr quint8 kHostData = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? kElfLittleEndian : kElfBigEndian;

// Linear lookup in kElfMachines, e.g. 62 gives "x86-64" and an unlisted 99 gives "machine 99".
QString machineName(quint16 number)
{
    for (const ElfMachine &m : kElfMachines) {
        if (m.number == number)
            return QString::fromLatin1(m.name);
    }
    return QStringLiteral("machine %1").arg(number);
}

// On an x86-64 build this reads "64-bit x86-64". With an unknown host machine it falls back to
// "this machine".
QString hostDescription()
{
    return QStringLiteral("%1-bit %2")
        .arg(kHostClass == kElfClass64 ? 64 : 32)
        .arg(kHostMachine ? machineName(kHostMachine) : QStringLiteral("this machine"));
}

// Where the system loader looks for a bare library name: LD_LIBRARY_PATH,
// then the usual system folders. Only used to explain a failure.
QStringList librarySearchFolders()
{
    // Empty entries are skipped, so "/opt/a::/opt/b" yields two folders, which are searched before
    // the fixed system folders.
    QStringList folders
        = qEnvironmentVariable("LD_LIBRARY_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QStringLiteral("/usr/local/lib") << QStringLiteral("/usr/lib")
            << QStringLiteral("/lib") << QStringLiteral("/usr/lib64") << QStringLiteral("/lib64");
    // Adds every /usr/lib subfolder whose name matches *-linux-gnu*, the per-architecture library
    // folders.
    const QDir multiarch(QStringLiteral("/usr/lib"));
    for (const QString &entry :
         multiarch.entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        folders << multiarch.filePath(entry);
    return folders;
}

} // namespace

QString VendorCanLibrary::configuredPath()
{
    // A value of only whitespace counts as unset and falls back to the bare default name.
    const QString path = qEnvironmentVariable(kPathVariable).trimmed();
    return path.isEmpty() ? QString::fromLatin1(kDefaultFileName) : path;
}

VendorCanLibrary::VendorCanLibrary(const QString &path) : m_path(path)
{
    m_library.setFileName(path);
    // The library may start threads of its own, and frames it filled may still
    // be in flight when we let go of it: it stays mapped until the process ends.
    m_library.setLoadHints(QLibrary::PreventUnloadHint);
}

VendorCanLibrary::~VendorCanLibrary() = default;

// An unreadable file gives an empty result, the same as a loadable-looking one, so
// explainLoadFailure then falls back to the loader's own text.
QString VendorCanLibrary::describeForeignFile(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray head = file.read(kElfHeaderBytes);
    // A file shorter than 20 bytes, or without the ELF magic, is reported as not a shared library.
    if (head.size() < kElfHeaderBytes
        || !head.startsWith("\x7f"
                            "ELF"))
        return QStringLiteral("the file is not a shared library (no ELF header)");
    const quint8 elfClass = quint8(head.at(kElfClassOffset));
    const quint8 data = quint8(head.at(kElfDataOffset));
    // The machine field is read in the file's own byte order. Any data byte other than big-endian
    // is read as little-endian here and then rejected below if it is neither.
    const quint16 machine = data == kElfBigEndian
        ? qFromBigEndian<quint16>(head.constData() + kElfMachineOffset)
        : qFromLittleEndian<quint16>(head.constData() + kElfMachineOffset);
    const int bits = elfClass == kElfClass32 ? 32 : elfClass == kElfClass64 ? 64 : 0;
    if (bits == 0 || (data != kElfLittleEndian && data != kElfBigEndian))
        return QStringLiteral("the file is not a shared library (damaged ELF header)");
    // Word size and byte order are always compared with the host. The machine is compared only
    // when this build knows its own machine number.
    if (elfClass != kHostClass || data != kHostData
        || (kHostMachine != 0 && machine != kHostMachine)) {
        return QStringLiteral("it is a %1-bit %2 library, and this program is %3; use the %3 "
                              "build of the adapter library")
            .arg(bits)
            .arg(machineName(machine), hostDescription());
    }
    return QString();
}

QString VendorCanLibrary::explainLoadFailure() const
{
    const QString loaderReason = m_library.errorString();
    QStringList candidates;
    // A path containing a slash is checked as that exact file; a bare name is looked for in every
    // search folder, and each copy found becomes a candidate.
    if (m_path.contains(QLatin1Char('/'))) {
        if (!QFileInfo::exists(m_path))
            return QStringLiteral("Cannot load the CAN adapter library %1: the file does not exist "
                                  "(check %2)")
                .arg(m_path, QString::fromLatin1(kPathVariable));
        candidates << m_path;
    } else {
        for (const QString &folder : librarySearchFolders()) {
            const QString candidate = QDir(folder).filePath(m_path);
            if (QFileInfo::exists(candidate))
                candidates << candidate;
        }
        if (candidates.isEmpty())
            return QStringLiteral(
                       "Cannot load the CAN adapter library %1: it is not on the library "
                       "path; install it or set %2 to its full path (%3)")
                .arg(m_path, QString::fromLatin1(kPathVariable), loaderReason);
    }
    // The first candidate with a header problem decides the message. If all of them look loadable,
    // the loader's own reason is given.
    for (const QString &candidate : candidates) {
        const QString foreign = describeForeignFile(candidate);
        if (!foreign.isEmpty())
            return QStringLiteral("Cannot load the CAN adapter library %1: %2")
                .arg(candidate, foreign);
    }
    return QStringLiteral("Cannot load the CAN adapter library %1: %2").arg(m_path, loaderReason);
}

bool VendorCanLibrary::load()
{
    // Once loaded, later calls return at once. After a failure m_loaded stays false, so load can
    // be tried again.
    if (m_loaded)
        return true;
    m_error.clear();
    if (!m_library.load()) {
        m_error = explainLoadFailure();
        qCDebug(lcVendorCan).noquote() << m_error;
        return false;
    }

    const QString loadedFrom = m_library.fileName();
    bool complete = true;
    // slot is generic, so one lambda serves every pointer type. After the first missing symbol,
    // further lookups are skipped, so m_error names the first missing call.
    auto resolve = [this, &complete, &loadedFrom](const char *symbol, auto &slot) {
        if (!complete)
            return;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(m_library.resolve(symbol));
        if (!slot) {
            complete = false;
            m_error = QStringLiteral("The CAN adapter library %1 has no %2: it is not the "
                                     "adapter's ControlCAN library, or a version without that call")
                          .arg(loadedFrom, QString::fromLatin1(symbol));
        }
    };
    resolve("VCI_OpenDevice", m_openDevice);
    resolve("VCI_CloseDevice", m_closeDevice);
    resolve("VCI_InitCAN", m_initCan);
    resolve("VCI_StartCAN", m_startCan);
    resolve("VCI_ClearBuffer", m_clearBuffer);
    resolve("VCI_Transmit", m_transmit);
    resolve("VCI_Receive", m_receive);
    resolve("VCI_ReadErrInfo", m_readErrInfo);
    // Clearing every pointer means a partly resolved library never leaves callable pointers
    // behind. The library itself stays mapped because of PreventUnloadHint.
    if (!complete) {
        m_openDevice = nullptr;
        m_closeDevice = nullptr;
        m_initCan = nullptr;
        m_startCan = nullptr;
        m_clearBuffer = nullptr;
        m_transmit = nullptr;
        m_receive = nullptr;
        m_readErrInfo = nullptr;
        qCDebug(lcVendorCan).noquote() << m_error;
        return false;
    }
    qCDebug(lcVendorCan) << "loaded" << loadedFrom;
    m_loaded = true;
    return true;
}

DWORD VendorCanLibrary::openDevice(DWORD devType, DWORD devIndex, DWORD reserved) const
{
    // Each forwarder returns 0, the failure value, when the library is not loaded.
    return m_loaded ? m_openDevice(devType, devIndex, reserved) : 0;
}

DWORD VendorCanLibrary::closeDevice(DWORD devType, DWORD devIndex) const
{
    return m_loaded ? m_closeDevice(devType, devIndex) : 0;
}

DWORD VendorCanLibrary::initCan(DWORD devType, DWORD devIndex, DWORD canIndex,
                                VCI_INIT_CONFIG *config) const
{
    return m_loaded ? m_initCan(devType, devIndex, canIndex, config) : 0;
}

DWORD VendorCanLibrary::startCan(DWORD devType, DWORD devIndex, DWORD canIndex) const
{
    return m_loaded ? m_startCan(devType, devIndex, canIndex) : 0;
}

DWORD VendorCanLibrary::clearBuffer(DWORD devType, DWORD devIndex, DWORD canIndex) const
{
    return m_loaded ? m_clearBuffer(devType, devIndex, canIndex) : 0;
}

ULONG VendorCanLibrary::transmit(DWORD devType, DWORD devIndex, DWORD canIndex, VCI_CAN_OBJ *frames,
                                 ULONG count) const
{
    return m_loaded ? m_transmit(devType, devIndex, canIndex, frames, count) : 0;
}

ULONG VendorCanLibrary::receive(DWORD devType, DWORD devIndex, DWORD canIndex, VCI_CAN_OBJ *frames,
                                ULONG capacity, INT waitMs) const
{
    // receive alone returns kVciError when not loaded, so a caller can tell an unloaded library
    // from an empty read of 0 frames.
    return m_loaded ? m_receive(devType, devIndex, canIndex, frames, capacity, waitMs) : kVciError;
}

DWORD VendorCanLibrary::readErrInfo(DWORD devType, DWORD devIndex, DWORD canIndex,
                                    VCI_ERR_INFO *info) const
{
    return m_loaded ? m_readErrInfo(devType, devIndex, canIndex, info) : 0;
}
