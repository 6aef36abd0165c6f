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
    for (const QString &argument : arguments.mid(1)) {
        if (argument.compare(kQuiet, Qt::CaseInsensitive) == 0) {
            options.quiet = true;
        } else if (argument.compare(kDir, Qt::CaseInsensitive) == 0
                   || argument.left(kDir.size() + 1).compare(kDir + QLatin1Char('='), Qt::CaseInsensitive) == 0) {
            if (dirGiven) {
                options.error = QStringLiteral("/dir= is given more than once");
                return options;
            }
            dirGiven = true;
            options.folder = argument.mid(kDir.size() + 1);
            options.error = folderProblem(options.folder, windowsPaths);
            if (!options.error.isEmpty())
                return options;
        }
    }
    if (dirGiven && !options.quiet)
        options.error = QStringLiteral("/dir= is only understood together with /quiet");
    return options;
}

} // namespace rules
