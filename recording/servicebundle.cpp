/*
 * Reads and writes service bundles, which are gzip-compressed ustar archives holding the fixed
 * members of members(), each with a size cap and a required flag. Reading first inflates the whole
 * gzip stream with zlib to check its trailer and refuse data after it, then rewinds and lets
 * libarchive walk the entries. Only members named in the table are filled, and duplicates, entries
 * that are not plain files, oversized or short members and missing required ones are all refused,
 * with messages naming the file and a byte offset. assemble() builds the Contents from Sources,
 * and write() hands writing to RecordingFiles::replaceWith with a check that reads the file back
 * and compares every member.
 */
#include "servicebundle.h"

#include "recordingfiles.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ServiceBundle {
namespace {

// Written as the "format" of bundle.json and identity.json; identityFromJson refuses any other
// identity format.
constexpr char kBundleFormat[] = "orvane-service-bundle";
constexpr char kIdentityFormat[] = "orvane-identity";
// The cap for the README and each JSON member.
constexpr qint64 kMaxJsonBytes = 1024 * 1024;
// A ring of 64 MiB of lines, and room for a long command-line recording.
constexpr qint64 kMaxRecordingBytes = 512 * 1024 * 1024;
constexpr qint64 kMaxStationRowsBytes = 16 * 1024 * 1024;
// Size of the inflate buffers, of each archive data read and of libarchive's block on a file
// descriptor.
constexpr int kReadBlockBytes = 64 * 1024;
constexpr mode_t kFileMode = 0644;
constexpr qint64 kMicrosPerMs = 1000;

// Deleters so that libarchive handles are freed on every return path.
struct ArchiveReadFree
{
    void operator()(archive *a) const { archive_read_free(a); }
};
struct ArchiveWriteFree
{
    void operator()(archive *a) const { archive_write_free(a); }
};
struct EntryFree
{
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

QString systemReason(int error)
{
    return qt_error_string(error);
}

// archive_error_string gives null when no error text is set.
QString archiveReason(archive *a)
{
    const char *text = archive_error_string(a);
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unreadable archive");
}

// Where reading stopped, in bytes of the file as it lies on disk.
qint64 fileOffset(archive *a)
{
    // Index -1 counts bytes at the raw input, so offsets are compressed bytes of the file, not
    // inflated ones.
    return qint64(archive_filter_bytes(a, -1));
}

QString problemAt(const QString &name, archive *a, const QString &what)
{
    return QStringLiteral("%1: %2, at byte %3 of the file").arg(name, what).arg(fileOffset(a));
}

// A null pathname matches nothing; otherwise the table is searched by exact name.
const Member *memberNamed(const char *name)
{
    if (!name)
        return nullptr;
    for (const Member &m : members()) {
        if (std::strcmp(m.name, name) == 0)
            return &m;
    }
    return nullptr;
}

// Reads one open archive to its end; `name` stands for it in messages.
bool readArchive(archive *a, const QString &name, Contents *contents, QString *error)
{
    auto failed = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    Contents read;
    std::set<std::string> seen;
    for (;;) {
        archive_entry *entry = nullptr;
        const int header = archive_read_next_header(a, &entry);
        if (header == ARCHIVE_EOF)
            break;
        // ARCHIVE_WARN is accepted as a readable header.
        if (header != ARCHIVE_OK && header != ARCHIVE_WARN)
            return failed(problemAt(
                name, a, QStringLiteral("cut short or damaged (%1)").arg(archiveReason(a))));
        const char *entryName = archive_entry_pathname(entry);
        const Member *member = memberNamed(entryName);
        if (!member) {
            // Not ours: never looked at, never a path.
            if (archive_read_data_skip(a) != ARCHIVE_OK)
                return failed(problemAt(
                    name, a, QStringLiteral("cut short or damaged (%1)").arg(archiveReason(a))));
            continue;
        }
        // Keyed by the table's name, so a second entry of the same member is refused.
        if (!seen.insert(member->name).second)
            return failed(problemAt(
                name, a, QStringLiteral("%1 is in it twice").arg(QLatin1String(member->name))));
        // A link or folder under a member's name is refused.
        if (archive_entry_filetype(entry) != AE_IFREG)
            return failed(problemAt(
                name, a,
                QStringLiteral("%1 is not a plain file").arg(QLatin1String(member->name))));
        // Without a declared size, -1 passes the cap check here, and the cap is then held while
        // reading.
        const bool sized = archive_entry_size_is_set(entry);
        const qint64 size = sized ? qint64(archive_entry_size(entry)) : -1;
        if (size > member->maxBytes)
            return failed(problemAt(name, a,
                                    QStringLiteral("%1 is larger than %2 bytes (%3)")
                                        .arg(QLatin1String(member->name))
                                        .arg(member->maxBytes)
                                        .arg(size)));
        // The member's pointer picks its field in Contents.
        QByteArray &data = read.*(member->field);
        // The declared size is at most the member's cap (at most 512 MiB), so it fits an int.
        data.reserve(int(qMax<qint64>(size, 0)));
        char block[kReadBlockBytes];
        for (;;) {
            const la_ssize_t n = archive_read_data(a, block, sizeof block);
            if (n == 0)
                break;
            if (n < 0)
                return failed(problemAt(name, a,
                                        QStringLiteral("%1 is cut short or damaged (%2)")
                                            .arg(QLatin1String(member->name), archiveReason(a))));
            // Checked before appending, so a member never grows past its cap even when its
            // declared size is wrong or missing.
            if (data.size() + qint64(n) > member->maxBytes)
                return failed(problemAt(name, a,
                                        QStringLiteral("%1 is larger than %2 bytes")
                                            .arg(QLatin1String(member->name))
                                            .arg(member->maxBytes)));
            data.append(block, int(n));
        }
        // Fewer bytes than declared means the entry was cut short.
        if (sized && data.size() != size)
            return failed(problemAt(name, a,
                                    QStringLiteral("%1 is cut short (%2 of %3 bytes)")
                                        .arg(QLatin1String(member->name))
                                        .arg(data.size())
                                        .arg(size)));
    }
    // Every required member must have been seen; stationrecord.csv may be missing.
    for (const Member &m : members()) {
        if (m.required && !seen.count(m.name))
            return failed(QStringLiteral("%1: no %2 in it (not a service bundle, or cut short), "
                                         "at byte %3 of the file")
                              .arg(name, QLatin1String(m.name))
                              .arg(fileOffset(a)));
    }
    *contents = read;
    return true;
}

// The whole gzip stream inflated and its trailer (CRC-32 and length) checked,
// since the archive reader does not check them: a bundle damaged inside its
// compressed data is refused before anything of it is read. `read` fills a
// block and returns its size, 0 at the end, -1 on a read error (`readError`).
bool verifyGzip(const std::function<qint64(char *, qint64)> &read, const QString &name,
                QString *error, const std::function<QString()> &readError = {})
{
    // Zero-initialised so zlib uses its default allocator.
    z_stream z {};
    // Adding 16 to the window bits makes zlib decode the gzip wrapper and check its CRC-32 and
    // length, ending with Z_STREAM_END only when they match.
    constexpr int kGzipWindowBits = 16 + MAX_WBITS;
    if (inflateInit2(&z, kGzipWindowBits) != Z_OK) {
        *error = QStringLiteral("%1: out of memory").arg(name);
        return false;
    }
    // The inflated output is discarded; only whether the stream is whole matters.
    std::vector<char> in(kReadBlockBytes);
    std::vector<char> out(kReadBlockBytes);
    // Counts compressed bytes taken by inflate, which gives the offsets in the messages.
    qint64 consumed = 0; // bytes of the file inflate has taken
    bool ended = false;
    QString problem;
    for (;;) {
        const qint64 got = read(in.data(), qint64(in.size()));
        if (got < 0) {
            problem = readError ? readError() : QStringLiteral("read error");
            break;
        }
        // End of input before the stream ended means the file is cut short.
        if (got == 0) {
            if (!ended)
                problem = QStringLiteral("cut short (the compressed data ends early), at byte %1 "
                                         "of the file")
                              .arg(consumed);
            break;
        }
        // Any bytes after the end are refused, a second gzip stream among them.
        if (ended) {
            problem = QStringLiteral("data after the end of the compressed bundle, at byte %1 of "
                                     "the file")
                          .arg(consumed);
            break;
        }
        z.next_in = reinterpret_cast<Bytef *>(in.data());
        z.avail_in = uInt(got);
        // Inflates until the block is used up or the stream ends, reusing one output buffer for
        // each pass.
        while (z.avail_in > 0 && !ended) {
            z.next_out = reinterpret_cast<Bytef *>(out.data());
            z.avail_out = uInt(out.size());
            const uInt before = z.avail_in;
            const int result = inflate(&z, Z_NO_FLUSH);
            consumed += before - z.avail_in;
            // Z_BUF_ERROR only means no progress with these buffers, so it is not treated as
            // damage.
            if (result == Z_STREAM_END) {
                ended = true;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                problem = QStringLiteral("damaged (%1), at byte %2 of the file")
                              .arg(QString::fromLatin1(z.msg ? z.msg : "bad compressed data"))
                              .arg(consumed);
                break;
            }
        }
        if (!problem.isEmpty())
            break;
        // The stream ended inside this block with bytes of it left over.
        if (ended && z.avail_in > 0) {
            problem = QStringLiteral("data after the end of the compressed bundle, at byte %1 of "
                                     "the file")
                          .arg(consumed);
            break;
        }
    }
    inflateEnd(&z);
    if (problem.isEmpty())
        return true;
    *error = QStringLiteral("%1: %2").arg(name, problem);
    return false;
}

// Only the gzip filter and the tar format are enabled, so other kinds of archive fail at open or
// at the first header.
std::unique_ptr<archive, ArchiveReadFree> newReader()
{
    std::unique_ptr<archive, ArchiveReadFree> a(archive_read_new());
    if (a) {
        archive_read_support_filter_gzip(a.get());
        archive_read_support_format_tar(a.get());
    }
    return a;
}

// Writes the members in table order as a gzip-compressed ustar archive on fd. An optional member
// with no data is left out, while a required one is written even when empty. Each entry gets mode
// 0644 and nowUs cut to whole seconds as its modification time.
bool writeArchive(int fd, const Contents &contents, qint64 nowUs, QString *reason)
{
    std::unique_ptr<archive, ArchiveWriteFree> a(archive_write_new());
    if (!a) {
        *reason = QStringLiteral("out of memory");
        return false;
    }
    auto failed = [&]() {
        *reason = archiveReason(a.get());
        return false;
    };
    if (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK
        || archive_write_set_format_ustar(a.get()) != ARCHIVE_OK
        || archive_write_open_fd(a.get(), fd) != ARCHIVE_OK)
        return failed();
    for (const Member &m : members()) {
        const QByteArray &data = contents.*(m.field);
        if (!m.required && data.isEmpty())
            continue;
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), m.name);
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), kFileMode);
        archive_entry_set_size(entry.get(), data.size());
        archive_entry_set_mtime(entry.get(), time_t(nowUs / 1000000), 0);
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
            return failed();
        // A short write of an entry's data counts as a failure.
        if (!data.isEmpty()
            && archive_write_data(a.get(), data.constData(), size_t(data.size())) != data.size())
            return failed();
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return failed();
    return true;
}

qint64 wallClockUs()
{
    // Millisecond precision, given in microseconds.
    return QDateTime::currentMSecsSinceEpoch() * kMicrosPerMs;
}

bool sameContents(const Contents &a, const Contents &b)
{
    // Every member is compared byte for byte, omitted optional ones included.
    for (const Member &m : members()) {
        if (a.*(m.field) != b.*(m.field))
            return false;
    }
    return true;
}

// The fields of one CSV record starting at `at`; moves `at` past its line end.
QStringList csvRecord(const QString &text, int *at)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    int i = *at;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            ++i;
            break;
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    fields << field;
    *at = i;
    return fields;
}

} // namespace

const std::vector<Member> &members()
{
    static const std::vector<Member> table = {
        {"README.txt", kMaxJsonBytes, true, &Contents::readme},
        {"bundle.json", kMaxJsonBytes, true, &Contents::bundle},
        {"identity.json", kMaxJsonBytes, true, &Contents::identity},
        {"config.json", kMaxJsonBytes, true, &Contents::config},
        {"recording.log", kMaxRecordingBytes, true, &Contents::recording},
        {"recording.log.json", RecordingHeader::kMaxSidecarBytes, true, &Contents::sidecar},
        {"stationrecord.csv", kMaxStationRowsBytes, false, &Contents::stationRows},
    };
    return table;
}

// Looks at the first two bytes only, the ones that begin any gzip stream, retrying the read on
// EINTR; a gzip file that is not a bundle passes here and is refused by read().
bool looksLikeBundle(const QString &path)
{
    const RecordingFiles::Opened opened = RecordingFiles::openRegular(path);
    if (opened.fd < 0)
        return false;
    unsigned char magic[2] = {0, 0};
    ssize_t n;
    do {
        n = ::read(opened.fd, magic, sizeof magic);
    } while (n < 0 && errno == EINTR);
    ::close(opened.fd);
    return n == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

QByteArray readmeText()
{
    return QByteArrayLiteral(
        "Service bundle of one radar, written by orvane.\n"
        "\n"
        "bundle.json         the tool and its version, when the bundle was written, how many\n"
        "                    seconds of traffic it holds and the link settings\n"
        "identity.json       who the radar said it was: model, software and hardware versions,\n"
        "                    serial number, radar ID, device family and protocol mode\n"
        "config.json         the radar's configuration as the tool read it\n"
        "recording.log       the link's traffic both ways, one frame or serial read a line\n"
        "                    (CAN lines as candump -l writes them, with R/T for received and\n"
        "                    sent; serial lines \"(time) rx HEX\" and \"(time) tx HEX\")\n"
        "recording.log.json  the recording's header: link, radar, counts, start and stop\n"
        "stationrecord.csv   the station record's rows of this serial number (only when the\n"
        "                    station record holds any)\n"
        "\n"
        "Play it in the window (Open recording), print it with `orvane-cli decode BUNDLE`, or\n"
        "make the simulator that radar with `orvane-sim --bundle BUNDLE`.\n");
}

// "created" is local time with its UTC offset and milliseconds; "created_us" keeps the exact
// value. The link object is taken from the header's JSON, so it has the sidecar's shape.
QByteArray bundleJson(const QString &tool, const QString &version, qint64 createdUs, double seconds,
                      const RecordingHeader &header, const QString &configSource)
{
    QJsonObject object;
    object.insert(QStringLiteral("format"), QLatin1String(kBundleFormat));
    object.insert(QStringLiteral("format_version"), kFormatVersion);
    object.insert(QStringLiteral("tool"), tool);
    object.insert(QStringLiteral("tool_version"), version);
    object.insert(QStringLiteral("created"),
                  QDateTime::fromMSecsSinceEpoch(createdUs / kMicrosPerMs)
                      .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                      .toString(Qt::ISODateWithMs));
    object.insert(QStringLiteral("created_us"), createdUs);
    object.insert(QStringLiteral("seconds"), seconds);
    object.insert(QStringLiteral("link"), header.toJson().value(QStringLiteral("link")).toObject());
    if (!configSource.isEmpty())
        object.insert(QStringLiteral("config_source"), configSource);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Reuses the header's serialisation of the radar object, then adds the format, its version and the
// link kind.
QByteArray identityJson(const RecordingIdentity &identity, bool overCan)
{
    RecordingHeader header;
    header.identified = true;
    header.identity = identity;
    QJsonObject object = header.toJson().value(QStringLiteral("radar")).toObject();
    object.insert(QStringLiteral("format"), QLatin1String(kIdentityFormat));
    object.insert(QStringLiteral("format_version"), kFormatVersion);
    object.insert(QStringLiteral("link"),
                  overCan ? QStringLiteral("can") : QStringLiteral("serial"));
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

bool identityFromJson(const QByteArray &json, RecordingIdentity *identity)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()
        || doc.object().value(QStringLiteral("format")).toString()
            != QLatin1String(kIdentityFormat))
        return false;
    // The header's reader takes the radar object as the header keeps it.
    RecordingHeader wrapper;
    wrapper.identified = true;
    QJsonObject header = wrapper.toJson();
    header.insert(QStringLiteral("radar"), doc.object());
    RecordingHeader read;
    if (!RecordingHeader::fromJson(header, &read) || !read.identified)
        return false;
    *identity = read.identity;
    return true;
}

// The first CSV record is kept verbatim as the header, and each later record whose second column
// equals the serial number, alone or after one leading apostrophe, is kept verbatim too. An empty
// serial number, or no match, gives an empty result, so the optional member is left out. Example:
// a header of date,sn and a row of x,'123 with serial 123 gives both lines, each ending in a
// newline.
QByteArray stationRowsFor(const QByteArray &csv, const QString &serialNumber)
{
    const QString text = QString::fromUtf8(csv);
    constexpr int kSerialColumn = 1;
    int at = 0;
    const int headerStart = at;
    csvRecord(text, &at);
    const QString headerRow = text.mid(headerStart, at - headerStart);
    QString rows;
    while (at < text.size()) {
        const int start = at;
        const QStringList fields = csvRecord(text, &at);
        const QString sn = fields.value(kSerialColumn);
        if (!serialNumber.isEmpty()
            && (sn == serialNumber || sn == QLatin1Char('\'') + serialNumber))
            rows += text.mid(start, at - start);
    }
    if (rows.isEmpty())
        return QByteArray();
    QString out = headerRow;
    if (!out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    out += rows;
    if (!out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    return out.toUtf8();
}

Contents assemble(const Sources &sources)
{
    Contents contents;
    contents.readme = readmeText();
    contents.bundle = bundleJson(sources.tool, sources.toolVersion, sources.createdUs,
                                 sources.seconds, sources.header, sources.configSource);
    // An unidentified radar still gets an identity.json, saying identified false, because the
    // member is required.
    if (sources.header.identified) {
        contents.identity = identityJson(sources.header.identity, sources.overCan);
    } else {
        QJsonObject none;
        none.insert(QStringLiteral("format"), QLatin1String(kIdentityFormat));
        none.insert(QStringLiteral("format_version"), kFormatVersion);
        none.insert(QStringLiteral("identified"), false);
        contents.identity = QJsonDocument(none).toJson(QJsonDocument::Indented);
    }
    contents.config = sources.config;
    contents.recording = sources.recording;
    contents.sidecar = QJsonDocument(sources.header.toJson()).toJson(QJsonDocument::Indented);
    // Station rows are taken only for an identified radar, whose serial number selects them.
    if (sources.header.identified)
        contents.stationRows
            = stationRowsFor(sources.stationRecord, sources.header.identity.serialNumber);
    return contents;
}

// The archive is stamped with the time of writing, not sources.createdUs. The check reads the
// written file back through read() and accepts it only when every member matches.
bool write(const QString &path, const Contents &contents, QString *error)
{
    const auto fill = [&contents](int fd, QString *reason) {
        return writeArchive(fd, contents, wallClockUs(), reason);
    };
    const auto check = [&contents](const QString &written, QString *reason) {
        Contents back;
        if (!read(written, &back, reason))
            return false;
        if (sameContents(back, contents))
            return true;
        *reason = QStringLiteral("the file read back differs from what was written");
        return false;
    };
    return RecordingFiles::replaceWith(path, fill, check, error);
}

bool read(const QString &path, Contents *contents, QString *error)
{
    const RecordingFiles::Opened opened = RecordingFiles::openRegular(path);
    if (opened.fd < 0) {
        if (error)
            *error = opened.error;
        return false;
    }
    QString problem;
    // The stream is checked whole on the descriptor before libarchive reads anything, and the
    // descriptor is then rewound so that libarchive reads the same bytes from the start.
    const bool intact = verifyGzip(
        [&opened](char *block, qint64 size) -> qint64 {
            for (;;) {
                const ssize_t n = ::read(opened.fd, block, size_t(size));
                if (n >= 0 || errno != EINTR)
                    return n;
            }
        },
        path, &problem, []() { return systemReason(errno); });
    if (!intact || ::lseek(opened.fd, 0, SEEK_SET) != 0) {
        ::close(opened.fd);
        if (error)
            *error = intact ? QStringLiteral("%1: %2").arg(path, systemReason(errno)) : problem;
        return false;
    }
    auto a = newReader();
    if (!a || archive_read_open_fd(a.get(), opened.fd, kReadBlockBytes) != ARCHIVE_OK) {
        const QString reason = a ? problemAt(path, a.get(),
                                             QStringLiteral("not a service bundle, or cut short "
                                                            "or damaged (%1)")
                                                 .arg(archiveReason(a.get())))
                                 : QStringLiteral("%1: out of memory").arg(path);
        ::close(opened.fd);
        if (error)
            *error = reason;
        return false;
    }
    const bool ok = readArchive(a.get(), path, contents, error);
    // The reader is freed before the descriptor it reads from is closed.
    a.reset();
    ::close(opened.fd);
    return ok;
}

// The same two passes over bytes held in memory. The read callback copies from `at` onward and
// returns 0 once all bytes are used, and libarchive reads straight from bytes, which outlives the
// reader here.
bool readBytes(const QByteArray &bytes, const QString &name, Contents *contents, QString *error)
{
    qint64 at = 0;
    const bool intact = verifyGzip(
        [&bytes, &at](char *block, qint64 size) -> qint64 {
            const qint64 n = qMin(size, qint64(bytes.size()) - at);
            std::memcpy(block, bytes.constData() + at, size_t(n));
            at += n;
            return n;
        },
        name, error);
    if (!intact)
        return false;
    auto a = newReader();
    if (!a
        || archive_read_open_memory(a.get(), bytes.constData(), size_t(bytes.size()))
            != ARCHIVE_OK) {
        if (error)
            *error = a ? problemAt(name, a.get(),
                                   QStringLiteral("not a service bundle, or cut short or damaged "
                                                  "(%1)")
                                       .arg(archiveReason(a.get())))
                       : QStringLiteral("%1: out of memory").arg(name);
        return false;
    }
    return readArchive(a.get(), name, contents, error);
}

} // namespace ServiceBundle
