#include "rules/install_location.h"

#include "rules/bootstrap_service.h"

#include <QDir>
#include <QRegularExpression>

namespace rules {

QString windowsDriveRoot(const QString &path)
{
    static const QRegularExpression root(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return root.match(path).hasMatch() ? path.left(3) : QString();
}

namespace {

const QString kQuiet = QStringLiteral("/quiet");
const QString kDir = QStringLiteral("/dir");
const QStringList kHelp = {QStringLiteral("/?"), QStringLiteral("/help")};

QString folderProblem(const QString &folder, bool windowsPaths)
{
    if (folder.isEmpty())
        return QStringLiteral("/dir= needs a folder, for example /dir=\"%1\"")
            .arg(windowsPaths ? QStringLiteral("D:\\Games\\Korvane") : QStringLiteral("/opt/Korvane"));
    if (windowsPaths) {
        if (windowsDriveRoot(folder).isEmpty())
            return QStringLiteral("/dir= must name a folder on a drive, such as D:\\Games\\Korvane: ") + folder;
        static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
        const QStringList parts = folder.mid(3).split(separators, Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            if (!isValidWindowsFileName(part))
                return QStringLiteral("/dir= holds a folder name Windows does not allow (\"%1\"): %2").arg(part, folder);
        }
    } else if (!QDir::isAbsolutePath(folder)) {
        return QStringLiteral("/dir= must name an absolute folder: ") + folder;
    }
    return {};
}

} // namespace

UnattendedOptions parseUnattendedOptions(const QStringList &arguments, bool windowsPaths)
{
    UnattendedOptions options;
    bool dirGiven = false;
    QString unknown;
    // The whole line is read, so that a request for help anywhere on it is seen; the first
    // problem is the one reported.
    for (const QString &argument : arguments.mid(1)) {
        if (kHelp.contains(argument, Qt::CaseInsensitive)) {
            options.help = true;
        } else if (argument.compare(kQuiet, Qt::CaseInsensitive) == 0) {
            options.quiet = true;
        } else if (argument.compare(kDir, Qt::CaseInsensitive) == 0
                   || argument.left(kDir.size() + 1).compare(kDir + QLatin1Char('='), Qt::CaseInsensitive) == 0) {
            if (dirGiven) {
                if (options.error.isEmpty())
                    options.error = QStringLiteral("/dir= is given more than once");
                continue;
            }
            dirGiven = true;
            options.folder = argument.mid(kDir.size() + 1);
            if (options.error.isEmpty())
                options.error = folderProblem(options.folder, windowsPaths);
        } else if (unknown.isEmpty()) {
            unknown = argument;
        }
    }
    if (options.help)
        options.error.clear();
    else if (!options.error.isEmpty())
        return options;
    else if (dirGiven && !options.quiet)
        options.error = QStringLiteral("/dir= is only understood together with /quiet");
    else if (options.quiet && !unknown.isEmpty())
        options.error = QStringLiteral("Unknown switch: ") + unknown;
    return options;
}

QStringList unattendedUsage()
{
    return {
        QStringLiteral("Usage: KorvaneInstaller.exe [/quiet [/dir=<folder>]] [/?]"),
        QStringLiteral("  /quiet          install without a window, progress and outcome on the error stream"),
        QStringLiteral("  /dir=<folder>   with /quiet: install into <folder> instead of the default folder"),
        QStringLiteral("  /? or /help     show this text"),
        QStringLiteral("Exit codes of /quiet:"),
        QStringLiteral("  0  installed"),
        QStringLiteral("  1  already installed; left alone, apart from what it lacked"),
        QStringLiteral("  2  a bad command line"),
        QStringLiteral("  3  Windows older than Windows 10 version 1803"),
        QStringLiteral("  4  another copy of the installer is running"),
        QStringLiteral("  5  less than 3 GiB available for the installation folder"),
        QStringLiteral("  6  the installation failed; the reason follows \"Installation failed: \""),
    };
}

} // namespace rules
