// flock() on a file that is opened without following a link and without blocking: a named pipe
// opened for writing would otherwise wait for a reader for ever. The lock belongs to the open file,
// so it ends when the holder's last descriptor closes, however the holder ends.
#include "platform/file_lock.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::wstring systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)).toStdWString();
}

int openWithoutFollowing(const QByteArray &path)
{
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int descriptor = ::open(path.constData(), O_RDWR | O_CREAT | flags, 0644);
    // Another user's lock file, left by a run of theirs: it can still be locked through a reading
    // descriptor. The lock then holds, only its note cannot be written.
    if (descriptor < 0 && errno == EACCES)
        return ::open(path.constData(), O_RDONLY | flags);
    return descriptor;
}

class HostFileLock final : public FileLock
{
public:
    explicit HostFileLock(const std::wstring &path)
        : m_path(QFile::encodeName(QString::fromStdWString(path)))
        , m_folder(QFile::encodeName(QFileInfo(QString::fromStdWString(path)).path()))
    {
    }

    ~HostFileLock() override { release(); }

    Attempt tryLock(std::wstring *error) override
    {
        release();
        // A folder this user cannot change gives one reason whether or not a lock file is there.
        if (::faccessat(AT_FDCWD, m_folder.constData(), W_OK, AT_EACCESS) != 0) {
            *error = systemText(errno);
            return Attempt::Failed;
        }
        // Looked at before it is opened, so that a device is never opened at all.
        struct stat info {};
        if (::lstat(m_path.constData(), &info) == 0 && !S_ISREG(info.st_mode))
            return Attempt::NotAFile;
        const int descriptor = openWithoutFollowing(m_path);
        if (descriptor < 0) {
            const int failure = errno;
            if (failure == ELOOP || failure == ENXIO || failure == EISDIR)
                return Attempt::NotAFile;
            *error = systemText(failure);
            return Attempt::Failed;
        }
        // And again once open: it may have been replaced in between.
        if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(descriptor);
            return Attempt::NotAFile;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int failure = errno;
            ::close(descriptor);
            if (failure == EWOULDBLOCK)
                return Attempt::Held;
            *error = systemText(failure);
            return Attempt::Failed;
        }
        m_descriptor = descriptor;
        return Attempt::Taken;
    }

    bool readNote(std::string *note) override
    {
        note->clear();
        if (m_descriptor < 0)
            return false;
        char buffer[4096];
        for (off_t offset = 0;;) {
            const ssize_t got = ::pread(m_descriptor, buffer, sizeof buffer, offset);
            if (got < 0)
                return false;
            if (got == 0)
                return true;
            note->append(buffer, static_cast<size_t>(got));
            offset += got;
        }
    }

    bool writeNote(const std::string &note) override
    {
        if (m_descriptor < 0 || ::ftruncate(m_descriptor, 0) != 0)
            return false;
        for (size_t written = 0; written < note.size();) {
            const ssize_t put = ::pwrite(m_descriptor, note.data() + written, note.size() - written,
                                         static_cast<off_t>(written));
            if (put <= 0)
                return false;
            written += static_cast<size_t>(put);
        }
        return ::fdatasync(m_descriptor) == 0;
    }

private:
    void release()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = -1;
    }

    QByteArray m_path;
    QByteArray m_folder;
    int m_descriptor = -1;
};

} // namespace

std::unique_ptr<FileLock> createFileLock(const std::wstring &path)
{
    return std::make_unique<HostFileLock>(path);
}

} // namespace platform
