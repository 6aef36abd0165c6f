// The desktop's per-user applications folder stands in for the Start-menu programs.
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

} // namespace platform
