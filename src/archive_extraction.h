#pragma once

#include <QFile>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>

class QThreadPool;
class QuaZip;

// Writes every entry of a zip archive below a folder, and fails rather than leave a file short:
// each write, the flush and the close are checked, and each entry's CRC and its unpacked size
// against the archive's central directory. Folders are made first; the files and links are then
// spread over a few workers, each with its own handle on the archive, the large entries first, and
// the first failure stops the others. The entries' names must have been checked before (rules::
// unsafeArchiveEntry); one that would still land outside the folder fails the extraction.
class ArchiveExtraction
{
public:
    ArchiveExtraction(QString archivePath, QString folder);
    ArchiveExtraction(const ArchiveExtraction &) = delete;
    ArchiveExtraction &operator=(const ArchiveExtraction &) = delete;
    ~ArchiveExtraction();

    // Unpacks on the calling thread and on up to workers - 1 threads of the pool that are free now
    // (none are waited for, so a caller that is itself one of the pool's tasks cannot deadlock it).
    // Empty on success, else the first failure, naming the file and the system's reason.
    QString run(QThreadPool *pool, int workers);
    // How many workers the last run had: the pool may have had fewer threads free than asked for.
    int workersUsed() const { return m_workersUsed; }
    // As many workers as the machine has cores, up to a small cap.
    static int defaultWorkers();

private:
    enum class Kind { Folder, File, Link, Skipped };
    struct Entry {
        QString name;
        QString path; // where it goes below the folder
        Kind kind = Kind::File;
        quint64 size = 0; // unpacked, as the central directory has it
        QFile::Permissions permissions;
    };

    QString listEntries();
    QString makeFolders();
    void setFolderPermissions();
    void work();
    QString extractAll(QuaZip &zip, bool largeOnes);
    QString extractCurrent(QuaZip &zip, const Entry &entry, QByteArray *buffer);
    QString writeFile(QuaZip &zip, const Entry &entry, QByteArray *buffer);
    QString makeLink(QuaZip &zip, const Entry &entry);
    void fail(const QString &reason);
    bool stopped() const { return m_stopped.load(std::memory_order_relaxed); }

    QString m_archivePath;
    QString m_folder;
    QVector<Entry> m_entries; // in the central directory's order, which every handle walks alike
    std::unique_ptr<std::atomic_bool[]> m_claimed;
    std::atomic_bool m_stopped{false};
    std::mutex m_failureLock;
    QString m_failure;
    int m_workersUsed = 0;
};
