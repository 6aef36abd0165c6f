#include "archive_extraction.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>

namespace {

// More workers than this gain little: the disk, not the inflating, is then what they wait for.
const int kMaxWorkers = 4;
// Entries at least this large are taken first, so that none of them starts last and keeps one
// worker busy long after the others are done.
const quint64 kLargeEntryBytes = 1024 * 1024;
const int kChunkBytes = 64 * 1024;
#ifdef Q_OS_WIN
const bool kCaseInsensitiveNames = true;
#else
const bool kCaseInsensitiveNames = false;
#endif

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString entryProblem(const QString &name, const QString &what)
{
    return QStringLiteral("entry \"%1\" of the package %2").arg(name, what);
}

// Why reading the entry failed, from the archive library's error code.
QString readProblem(const QString &name, int zipError)
{
    if (zipError == UNZ_CRCERROR)
        return entryProblem(name, QStringLiteral("is damaged: its CRC does not match its content"));
    return entryProblem(name, QStringLiteral("cannot be read (error %1)").arg(zipError));
}

// Writes all of the data; a short write is followed by one for the rest, which the system then
// refuses with its reason.
bool writeAll(QFile &file, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

ArchiveExtraction::ArchiveExtraction(QString archivePath, QString folder)
    : m_archivePath(std::move(archivePath)), m_folder(QDir::cleanPath(QDir(folder).absolutePath()))
{
}

ArchiveExtraction::~ArchiveExtraction() = default;

int ArchiveExtraction::defaultWorkers()
{
    return std::clamp(QThread::idealThreadCount(), 1, kMaxWorkers);
}

QString ArchiveExtraction::run(QThreadPool *pool, int workers)
{
    QString reason = listEntries();
    if (reason.isEmpty())
        reason = makeFolders();
    if (!reason.isEmpty())
        return reason;

    // Only threads free right now are asked for; the calling thread works too, then waits for them.
    // The hand-overs go through the standard library's mutex, which ThreadSanitizer sees (Qt's own
    // are in a library built without it).
    std::mutex lock;
    std::condition_variable helperEnded;
    int helpersRunning = 0;
    int helpers = 0;
    for (; pool && helpers + 1 < workers; ++helpers) {
        std::unique_lock<std::mutex> starting(lock);
        if (!pool->tryStart([this, &lock, &helperEnded, &helpersRunning] {
                { std::lock_guard<std::mutex> started(lock); }
                work();
                std::lock_guard<std::mutex> ended(lock);
                --helpersRunning;
                helperEnded.notify_all();
            }))
            break;
        ++helpersRunning;
    }
    m_workersUsed = helpers + 1;
    work();
    std::unique_lock<std::mutex> waiting(lock);
    helperEnded.wait(waiting, [&helpersRunning] { return helpersRunning == 0; });

    if (m_failure.isEmpty())
        setFolderPermissions();
    return m_failure;
}

QString ArchiveExtraction::listEntries()
{
    QuaZip zip(m_archivePath);
    if (!zip.open(QuaZip::mdUnzip))
        return QStringLiteral("%1 cannot be opened as a zip archive (error %2)").arg(native(m_archivePath)).arg(zip.getZipError());
    QHash<QString, int> byPath;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return readProblem(zip.getCurrentFileName(), zip.getZipError());
        Entry entry;
        entry.name = info.name;
        entry.path = QDir::cleanPath(m_folder + QLatin1Char('/') + info.name);
        if (!entry.path.startsWith(m_folder + QLatin1Char('/')))
            return entryProblem(info.name, QStringLiteral("would be written outside %1").arg(native(m_folder)));
        entry.kind = info.name.endsWith(QLatin1Char('/')) ? Kind::Folder : info.isSymbolicLink() ? Kind::Link : Kind::File;
        entry.size = info.uncompressedSize;
        entry.permissions = info.getPermissions();
        // A name stored twice is written once, as its last entry has it: two workers must never
        // write one file. Windows sees names that differ only in case as one.
        const QString key = kCaseInsensitiveNames ? entry.path.toCaseFolded() : entry.path;
        const auto earlier = byPath.constFind(key);
        if (earlier != byPath.cend() && m_entries[*earlier].kind != Kind::Folder)
            m_entries[*earlier].kind = Kind::Skipped;
        byPath.insert(key, m_entries.size());
        m_entries.append(entry);
    }
    if (zip.getZipError() != UNZ_OK)
        return QStringLiteral("%1: the list of its entries cannot be read (error %2)").arg(native(m_archivePath)).arg(zip.getZipError());
    m_claimed.reset(new std::atomic_bool[static_cast<size_t>(m_entries.size())]);
    for (int i = 0; i < m_entries.size(); ++i)
        m_claimed[i] = m_entries.at(i).kind == Kind::Folder || m_entries.at(i).kind == Kind::Skipped;
    return {};
}

// Every folder an entry needs, before any file is written, so that workers never race to make one.
QString ArchiveExtraction::makeFolders()
{
    QSet<QString> folders;
    for (const Entry &entry : qAsConst(m_entries))
        folders.insert(entry.kind == Kind::Folder ? entry.path : QFileInfo(entry.path).path());
    QStringList sorted = folders.values();
    std::sort(sorted.begin(), sorted.end());
    QDir root;
    for (const QString &folder : qAsConst(sorted)) {
        if (!root.mkpath(folder))
            return QStringLiteral("%1 could not be created").arg(native(folder));
    }
    return {};
}

// Last, deepest first: a folder the package keeps read-only must not keep its own files out.
void ArchiveExtraction::setFolderPermissions()
{
    QVector<const Entry *> folders;
    for (const Entry &entry : qAsConst(m_entries)) {
        if (entry.kind == Kind::Folder && entry.permissions != 0)
            folders.append(&entry);
    }
    std::sort(folders.begin(), folders.end(), [](const Entry *a, const Entry *b) { return a->path > b->path; });
    for (const Entry *folder : qAsConst(folders))
        QFile::setPermissions(folder->path, folder->permissions);
}

// One worker: its own handle on the archive, walking the central directory and taking each entry
// no other worker has taken, the large ones in a first walk.
void ArchiveExtraction::work()
{
    QuaZip zip(m_archivePath);
    if (!zip.open(QuaZip::mdUnzip)) {
        fail(QStringLiteral("%1 cannot be opened as a zip archive (error %2)").arg(native(m_archivePath)).arg(zip.getZipError()));
        return;
    }
    for (const bool largeOnes : {true, false}) {
        const QString reason = extractAll(zip, largeOnes);
        if (!reason.isEmpty()) {
            fail(reason);
            return;
        }
    }
}

QString ArchiveExtraction::extractAll(QuaZip &zip, bool largeOnes)
{
    QByteArray buffer;
    int index = 0;
    for (bool more = zip.goToFirstFile(); more && !stopped(); more = zip.goToNextFile(), ++index) {
        if (index >= m_entries.size())
            return QStringLiteral("%1 changed while it was unpacked").arg(native(m_archivePath));
        const Entry &entry = m_entries.at(index);
        if ((entry.size >= kLargeEntryBytes) != largeOnes || m_claimed[index].exchange(true))
            continue;
        const QString reason = extractCurrent(zip, entry, &buffer);
        if (!reason.isEmpty())
            return reason;
    }
    if (zip.getZipError() != UNZ_OK)
        return QStringLiteral("%1: the list of its entries cannot be read (error %2)").arg(native(m_archivePath)).arg(zip.getZipError());
    return {};
}

QString ArchiveExtraction::extractCurrent(QuaZip &zip, const Entry &entry, QByteArray *buffer)
{
    QString reason = entry.kind == Kind::Link ? makeLink(zip, entry) : writeFile(zip, entry, buffer);
    if (reason.isEmpty() && entry.kind == Kind::File && entry.permissions != 0
        && !QFile::setPermissions(entry.path, entry.permissions))
        reason = QStringLiteral("%1: its permissions could not be set").arg(native(entry.path));
    return reason;
}

// The entry's bytes into a file of its own, every step checked: a file that is short by its last
// buffer (a full disk, a quota, a share that went away) must fail the unpacking, not pass for whole.
QString ArchiveExtraction::writeFile(QuaZip &zip, const Entry &entry, QByteArray *buffer)
{
    QuaZipFile in(&zip);
    if (!in.open(QIODevice::ReadOnly))
        return readProblem(entry.name, in.getZipError());
    QFile out(entry.path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return QStringLiteral("%1 could not be created: %2").arg(native(entry.path), out.errorString());
    const QString notWritten = QStringLiteral("%1 could not be written: %2");

    if (buffer->size() < kChunkBytes)
        buffer->resize(kChunkBytes);
    quint64 unpacked = 0;
    qint64 read = 0;
    while (!stopped() && (read = in.read(buffer->data(), buffer->size())) > 0) {
        if (!writeAll(out, buffer->constData(), read))
            return notWritten.arg(native(entry.path), out.errorString());
        unpacked += static_cast<quint64>(read);
    }
    if (stopped())
        return {};
    if (read < 0)
        return readProblem(entry.name, in.getZipError());
    // The archive library compares the CRC only once it has handed out as many bytes as the
    // directory lists: a shorter entry would pass it unchecked.
    in.close();
    if (in.getZipError() != UNZ_OK)
        return readProblem(entry.name, in.getZipError());
    if (unpacked != entry.size)
        return entryProblem(entry.name, QStringLiteral("is damaged: %1 bytes unpacked where its directory lists %2")
                                            .arg(unpacked)
                                            .arg(entry.size));
    if (!out.flush())
        return notWritten.arg(native(entry.path), out.errorString());
    out.close();
    if (out.error() != QFileDevice::NoError)
        return notWritten.arg(native(entry.path), out.errorString());
    return {};
}

QString ArchiveExtraction::makeLink(QuaZip &zip, const Entry &entry)
{
    QuaZipFile in(&zip);
    if (!in.open(QIODevice::ReadOnly))
        return readProblem(entry.name, in.getZipError());
    const QByteArray target = in.readAll();
    in.close();
    if (in.getZipError() != UNZ_OK)
        return readProblem(entry.name, in.getZipError());
    QFile link(QFile::decodeName(target));
    if (!link.link(entry.path))
        return QStringLiteral("%1 could not be made a link: %2").arg(native(entry.path), link.errorString());
    return {};
}

void ArchiveExtraction::fail(const QString &reason)
{
    std::lock_guard<std::mutex> locker(m_failureLock);
    if (m_failure.isEmpty())
        m_failure = reason;
    m_stopped = true;
}
