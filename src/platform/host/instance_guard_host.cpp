// A lock on a file in the user's temporary folder, which ends with its holder however the holder
// ends. A System V segment would outlive a killed holder, and its key is derived from a file's
// inode number (ftok): once that file is gone, a new file that gets the same inode number meets the
// stale segment, and one left by another user cannot even be attached, so a run with no other copy
// alive would give up as if one were.
#include "platform/instance_guard.h"

#include "platform/file_lock.h"

#include <QDir>
#include <QString>

namespace platform {
namespace {

class HostInstanceGuard final : public InstanceGuard
{
public:
    explicit HostInstanceGuard(const std::string &key)
        : m_lock(createFileLock(
            QDir(QDir::tempPath()).filePath(QStringLiteral(".korvane-instance-%1.lock").arg(QString::fromStdString(key))).toStdWString()))
    {
    }

    bool acquire() override
    {
        std::wstring error;
        return m_lock->tryLock(&error) == FileLock::Attempt::Taken;
    }

private:
    std::unique_ptr<FileLock> m_lock;
};

} // namespace

std::unique_ptr<InstanceGuard> createInstanceGuard(const std::string &key)
{
    return std::make_unique<HostInstanceGuard>(key);
}

} // namespace platform
