// Host stand-in for shortcut files: a symbolic link at the shortcut path to the target,
// replacing whatever link or file was there. Both paths are used as given; a symbolic link has no
// working folder of its own.
#include "platform/shell_link.h"

#include <QFile>
#include <QString>

#include <unistd.h>

namespace platform {

ShellLinkResult createShellLink(const std::wstring &shortcutPath, const std::wstring &targetPath,
                                const std::wstring & /*workingFolder*/)
{
    const QByteArray shortcut = QFile::encodeName(QString::fromStdWString(shortcutPath));
    const QByteArray target = QFile::encodeName(QString::fromStdWString(targetPath));
    // A new link under a temporary name renamed over the old one: the old shortcut stays if
    // anything fails.
    const QByteArray temporary = shortcut + ".korvane-new";
    ::unlink(temporary.constData());
    if (::symlink(target.constData(), temporary.constData()) != 0)
        return ShellLinkResult::SaveFailed;
    if (::rename(temporary.constData(), shortcut.constData()) != 0) {
        ::unlink(temporary.constData());
        return ShellLinkResult::SaveFailed;
    }
    return ShellLinkResult::Saved;
}

} // namespace platform
