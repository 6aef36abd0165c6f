// The desktop's per-user applications folder stands in for the Start-menu programs; the desktop
// folder is made when missing, as desktop environments do.
#include "platform/user_folders.h"

#include <QDir>
#include <QString>
#include <QtGlobal>

namespace platform {

std::wstring startMenuProgramsFolder()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty() || QDir::isRelativePath(home))
            return std::wstring();
        dataHome = home + QStringLiteral("/.local/share");
    }
    return (dataHome + QStringLiteral("/applications")).toStdWString();
}

void ensureDesktopFolder(const std::wstring &folder)
{
    if (!folder.empty())
        QDir().mkpath(QString::fromStdWString(folder));
}

} // namespace platform
