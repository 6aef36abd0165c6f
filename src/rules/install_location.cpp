/*
 * Reads the switches of an unattended run and writes the usage text that describes them. Parsing
 * goes over the whole argument list first and settles conflicts afterwards, because /quiet or a
 * help switch may stand behind the argument it affects. The two usage functions take their
 * synopses, switches and exit codes from the same helpers and differ only in layout, so a new
 * switch needs a change in the parser and in the switches table.
 */
#include "rules/install_location.h"

#include "rules/bootstrap_service.h"

#include <QDir>
#include <QRegularExpression>

namespace rules {

QString windowsDriveRoot(const QString &path)
{
    // The separator is required: "D:\Games" gives "D:\", while "D:Games", which is relative to the
    // drive's current folder, gives nothing.
    static const QRegularExpression root(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return root.match(path).hasMatch() ? path.left(3) : QString();
}

namespace {

const QString kQuiet = QStringLiteral("/quiet");
const QString kDir = QStringLiteral("/dir");
const QStringList kHelp = {QStringLiteral("/?"), QStringLiteral("/help")};
// The switch of the elevated copy the installer once started for the firewall rules; the firewall
// program (KorvaneFirewall.exe) does that now. Refused with the usage wherever it stands, so that
// the signed installer can no longer be made to show an elevation prompt for any program.
const QString kRetiredFirewallSwitch = QStringLiteral("--add-firewall-rules");

// Returns the error text for a /dir value, or an empty string when it is accepted. The folder need
// not exist, as only its text is examined.
QString folderProblem(const QString &folder, bool windowsPaths)
{
    if (folder.isEmpty())
        return QStringLiteral("/dir= needs a folder, for example /dir=\"%1\"")
            .arg(windowsPaths ? QStringLiteral("D:\\Games\\Korvane") : QStringLiteral("/opt/Korvane"));
    if (windowsPaths) {
        if (windowsDriveRoot(folder).isEmpty())
            return QStringLiteral("/dir= must name a folder on a drive, such as D:\\Games\\Korvane: ") + folder;
        static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
        // Skips the three characters of the drive root, whose colon would fail the name check.
        // Empty parts are dropped, so doubled or trailing separators pass, and a bare "D:\" has no
        // part to refuse.
        const QStringList parts = folder.mid(3).split(separators, Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            // Each part must be a valid name by itself, which also refuses ".", ".." and device
            // names such as NUL.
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
    // Held back instead of reported at once, because an unknown argument is an error only with
    // /quiet, and /quiet may still follow.
    QString unknown;
    // The whole line is read, so that a request for help anywhere on it is seen; the first
    // problem is the one reported.
    for (const QString &argument : arguments.mid(1)) {
        // The first element is the program and has been skipped, so a program path cannot be taken
        // for a switch.
        if (kHelp.contains(argument, Qt::CaseInsensitive)) {
            options.help = true;
        } else if (argument.compare(kQuiet, Qt::CaseInsensitive) == 0) {
            options.quiet = true;
        } else if (argument.compare(kDir, Qt::CaseInsensitive) == 0
                   || argument.left(kDir.size() + 1).compare(kDir + QLatin1Char('='), Qt::CaseInsensitive) == 0) {
            // A repeated /dir keeps the first folder and is an error even when both values are the
            // same.
            if (dirGiven) {
                if (options.error.isEmpty())
                    options.error = QStringLiteral("/dir= is given more than once");
                continue;
            }
            // Set even when the value is bad, so a second /dir is still recognised as a repeat.
            dirGiven = true;
            // Cuts off five characters, "/dir=". A bare "/dir" has only four, so the folder comes
            // out empty and folderProblem asks for one. "/directory" does not get here, as its
            // fifth character is no equals sign.
            options.folder = argument.mid(kDir.size() + 1);
            if (options.error.isEmpty())
                options.error = folderProblem(options.folder, windowsPaths);
        } else if (argument == kRetiredFirewallSwitch) {
            // Recorded as an error straight away, so unlike other unknown arguments it is refused
            // without /quiet too.
            if (options.error.isEmpty())
                options.error = QStringLiteral("Unknown switch: ") + argument;
        } else if (unknown.isEmpty()) {
            unknown = argument;
        }
    }
    // The order sets the precedence: help discards any error, then comes the first error from the
    // loop, then /dir without /quiet, and last an unknown argument. "/quiet /foo" thus reports
    // /foo, while "/foo" alone leaves error empty for the rest of the program to deal with.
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

namespace {

// A switch or an exit code and what it means.
struct UsageItem {
    QString term;
    QString meaning;
};

QString programName(const QString &setupFile)
{
    return setupFile.isEmpty() ? QStringLiteral("KorvaneInstaller.exe") : setupFile;
}

// Holds at least one line, which the usage functions rely on when they call first(). The second
// form appears only when a setup file was named, since /S and /D= are translated for that case
// alone.
QStringList synopses(const QString &setupFile)
{
    const QString name = programName(setupFile);
    QStringList lines{name + QStringLiteral(" [/quiet [/dir=<folder>]] [/?]")};
    if (!setupFile.isEmpty())
        lines << name + QStringLiteral(" /S [/D=<folder>]");
    return lines;
}

// Must agree with what parseUnattendedOptions and programArguments accept; nothing ties this text
// to them.
QList<UsageItem> switches(const QString &setupFile)
{
    QList<UsageItem> items{
        {QStringLiteral("/quiet"), QStringLiteral("install without a window, progress and outcome on the error stream")},
        {QStringLiteral("/dir=<folder>"), QStringLiteral("with /quiet: install into <folder> instead of the default folder")},
    };
    if (!setupFile.isEmpty()) {
        items << UsageItem{QStringLiteral("/S"), QStringLiteral("the same as /quiet")}
              << UsageItem{QStringLiteral("/D=<folder>"),
                           QStringLiteral("the same as /dir=<folder>; last on the line, without quotes")};
    }
    items << UsageItem{QStringLiteral("/? or /help"), QStringLiteral("show this text")};
    return items;
}

const QString kExitCodesTitle = QStringLiteral("Exit codes of /quiet:");

// Only the wording of the codes: a change to a number here does not change what the program
// returns.
const QList<UsageItem> kExitCodes{
    {QStringLiteral("0"), QStringLiteral("installed")},
    {QStringLiteral("1"), QStringLiteral("already installed; left alone, apart from what it lacked")},
    {QStringLiteral("2"), QStringLiteral("a bad command line")},
    {QStringLiteral("3"), QStringLiteral("Windows older than Windows 10 version 1803")},
    {QStringLiteral("4"), QStringLiteral("another copy of the installer is running")},
    {QStringLiteral("5"), QStringLiteral("less than 3 GiB available for the installation folder")},
    {QStringLiteral("6"), QStringLiteral("the installation failed; the reason follows \"Installation failed: \"")},
};

} // namespace

QStringList unattendedUsage(const QString &setupFile)
{
    const QStringList synopsis = synopses(setupFile);
    QStringList lines{QStringLiteral("Usage: ") + synopsis.first()};
    // "   or: " is as wide as "Usage: ", so the program names line up below each other.
    for (const QString &other : synopsis.mid(1))
        lines << QStringLiteral("   or: ") + other;
    // A negative width pads on the right: "/dir=<folder>" has 13 characters and gets two blanks. A
    // term longer than 15 would push its meaning out of the column.
    for (const UsageItem &item : switches(setupFile))
        lines << QStringLiteral("  %1 %2").arg(item.term, -15).arg(item.meaning);
    lines << kExitCodesTitle;
    for (const UsageItem &item : kExitCodes)
        lines << QStringLiteral("  %1  %2").arg(item.term, item.meaning);
    return lines;
}

QString unattendedUsageForBox(const QString &setupFile)
{
    const QStringList synopsis = synopses(setupFile);
    QStringList lines{QStringLiteral("Usage: ") + synopsis.first()};
    for (const QString &other : synopsis.mid(1))
        lines << QStringLiteral("or: ") + other;
    // The empty string becomes a blank line in the joined text and separates the sections.
    lines << QString();
    for (const UsageItem &item : switches(setupFile))
        lines << item.term + QStringLiteral(" \u2013 ") + item.meaning;
    lines << QString() << kExitCodesTitle;
    for (const UsageItem &item : kExitCodes)
        lines << item.term + QStringLiteral(" \u2013 ") + item.meaning;
    return lines.join(QLatin1Char('\n'));
}

} // namespace rules
