// Host stand-in: an entry goes with its folder's write permission. An immutable entry or folder
// refuses even the super-user, which access() reports as EPERM.
#include "platform/entry_removal.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

RemovalObstacle removalObstacle(const std::wstring &path)
{
    const QString entry = QString::fromStdWString(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(entry).absolutePath());
    if (::access(folder.constData(), W_OK) != 0)
        return errno == EACCES || errno == EPERM || errno == EROFS ? RemovalObstacle::FolderReadOnly
                                                                     : RemovalObstacle::AccessDenied;
    // access() follows links; a link itself goes with its folder alone.
    if (QFileInfo(entry).isSymLink())
        return RemovalObstacle::None;
    if (::access(QFile::encodeName(entry).constData(), W_OK) != 0 && errno == EPERM)
        return RemovalObstacle::ReadOnly;
    return RemovalObstacle::None;
}

bool clearReadOnly(const std::wstring &)
{
    return true;
}

std::wstring renameEntry(const std::wstring &from, const std::wstring &to)
{
    const QByteArray source = QFile::encodeName(QString::fromStdWString(from));
    const QByteArray target = QFile::encodeName(QString::fromStdWString(to));
    // rename() would silently take the place of an empty folder; nothing may be replaced here.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return {};
    return QString::fromLocal8Bit(std::strerror(errno)).toStdWString();
}

} // namespace platform
