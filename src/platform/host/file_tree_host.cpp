// Folder operations on POSIX hosts, with lstat so that no link is ever followed. Hidden entries
// are those whose name starts with a dot; system entries are the special files (devices, pipes,
// sockets). A dangling link is still a link and is listed.
#include "platform/file_tree.h"
#include "platform/entry_removal.h"
#include "platform/host/file_tree_host.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

QByteArray encoded(const std::wstring &path)
{
    return QFile::encodeName(QString::fromStdWString(path));
}

// The path of the entry itself: with a slash after it, a link's name resolves to its target.
QByteArray entryPath(const std::wstring &path)
{
    QByteArray entry = encoded(path);
    while (entry.size() > 1 && entry.endsWith('/'))
        entry.chop(1);
    return entry;
}

EntryKind kindOfMode(mode_t mode)
{
    if (S_ISLNK(mode))
        return EntryKind::Link;
    if (S_ISDIR(mode))
        return EntryKind::Directory;
    if (S_ISREG(mode))
        return EntryKind::File;
    return EntryKind::Other;
}

std::wstring systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)).toStdWString();
}

EntryKind kindOfEncoded(const QByteArray &path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return EntryKind::Missing;
    return kindOfMode(info.st_mode);
}

ListingObserver &listingObserver()
{
    static ListingObserver observer;
    return observer;
}

class HostFileTree final : public FileTree
{
public:
    EntryKind kindOf(const std::wstring &path) override { return kindOfEncoded(entryPath(path)); }

    std::vector<DirectoryEntry> listVisibleEntries(const std::wstring &directory) override
    {
        std::vector<DirectoryEntry> entries;
        const QByteArray folder = encoded(directory);
        DIR *stream = ::opendir(folder.constData());
        if (!stream)
            return entries;
        while (const dirent *entry = ::readdir(stream)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith('.'))
                continue;
            const EntryKind kind = kindOfEncoded(folder + '/' + name);
            if (kind == EntryKind::Other || kind == EntryKind::Missing)
                continue;
            entries.push_back({QFile::decodeName(name).toStdWString(), kind});
        }
        ::closedir(stream);
        return entries;
    }

    bool listEntries(const std::wstring &directory, std::vector<DirectoryEntry> *entries, std::wstring *error) override
    {
        return list(directory, entries, error, false);
    }

    bool listRemainingEntries(const std::wstring &directory, std::vector<DirectoryEntry> *entries,
                              std::wstring *error) override
    {
        return list(directory, entries, error, true);
    }

    bool removeFile(const std::wstring &path) override
    {
        return noted(::unlink(encoded(path).constData()) == 0);
    }

    bool removeLink(const std::wstring &path) override
    {
        return noted(::unlink(entryPath(path).constData()) == 0);
    }

    bool removeEmptyDirectory(const std::wstring &path) override
    {
        return noted(::rmdir(encoded(path).constData()) == 0);
    }

    std::wstring rename(const std::wstring &from, const std::wstring &to) override
    {
        const std::wstring problem = renameEntry(from, to);
        noted(problem.empty());
        return problem;
    }

    OperationFailure lastFailure() const override { return m_lastFailure; }

private:
    // A busy entry (a mount point, a running program's image) is what a sharing violation is on
    // Windows; a refused permission what access denied is.
    bool noted(bool done)
    {
        const int error = errno;
        if (done)
            m_lastFailure = OperationFailure::None;
        else if (error == EBUSY || error == ETXTBSY)
            m_lastFailure = OperationFailure::SharingViolation;
        else if (error == EACCES || error == EPERM)
            m_lastFailure = OperationFailure::AccessDenied;
        else
            m_lastFailure = OperationFailure::Other;
        return done;
    }

    static bool list(const std::wstring &directory, std::vector<DirectoryEntry> *entries, std::wstring *error,
                     bool skipVanished)
    {
        entries->clear();
        // O_NOFOLLOW: a folder that became a link since it was looked at is not entered.
        const int descriptor = ::open(entryPath(directory).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) {
            *error = systemText(errno);
            return false;
        }
        DIR *stream = ::fdopendir(descriptor);
        if (!stream) {
            *error = systemText(errno);
            ::close(descriptor);
            return false;
        }
        bool complete = true;
        for (;;) {
            errno = 0;
            const dirent *entry = ::readdir(stream);
            if (!entry) {
                complete = errno == 0;
                if (!complete)
                    *error = systemText(errno);
                break;
            }
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            if (listingObserver())
                listingObserver()(directory, QFile::decodeName(name).toStdWString());
            struct stat info {};
            if (::fstatat(descriptor, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (skipVanished && errno == ENOENT)
                    continue;
                *error = QFile::decodeName(name).toStdWString() + L": " + systemText(errno);
                complete = false;
                break;
            }
            entries->push_back({QFile::decodeName(name).toStdWString(), kindOfMode(info.st_mode)});
        }
        ::closedir(stream);
        if (!complete)
            entries->clear();
        return complete;
    }

    OperationFailure m_lastFailure = OperationFailure::None;
};

} // namespace

void setListingObserver(ListingObserver observer)
{
    listingObserver() = std::move(observer);
}

std::unique_ptr<FileTree> createFileTree()
{
    return std::make_unique<HostFileTree>();
}

} // namespace platform
