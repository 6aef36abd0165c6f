#include "rules/installation_records.h"

#include <algorithm>
#include <limits>

namespace rules {

const QString kInstallationRootKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Zentrova\\Korvane");
const QString kUninstallKey
    = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%1")
          .arg(QStringLiteral("Korvane"));
const QString kUrlSchemeKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\korvix");
const QString kUrlSchemeCommandKey
    = QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\korvix\\shell\\open\\command");
const QString kDefaultValue = QStringLiteral(".");
const QString kBootstrapFolderName = QStringLiteral("bootstrap");
const QString kLauncherFileName = QStringLiteral("Korvane.exe");
const QString kUpdaterFileName = QStringLiteral("Updater.exe");

QStringList installedFileNames()
{
    return {kLauncherFileName, kUpdaterFileName};
}

QString launcherPath(const QString &folder)
{
    return folder + QLatin1Char('/') + kLauncherFileName;
}

QString javaPath(const QString &folder)
{
    return folder + QLatin1Char('/') + kBootstrapFolderName + QStringLiteral("/bin/java.exe");
}

QString uninstallString(const QString &folder, SeparatorConversion convert)
{
    return QLatin1Char('"') + convert(launcherPath(folder)) + QStringLiteral("\" --uninstall");
}

QString urlSchemeCommand(const QString &launcherPath, SeparatorConversion convert)
{
    return QLatin1Char('"') + convert(launcherPath) + QStringLiteral("\" --handle-url=\"%1\"");
}

QVector<RecordValue> uninstallEntryValues(const QString &folder, SeparatorConversion convert)
{
    return {
        {QStringLiteral("DisplayName"), QStringLiteral("Korvane")},
        {QStringLiteral("Publisher"), QStringLiteral("Zentrova")},
        {QStringLiteral("InstallLocation"), convert(folder)},
        {QStringLiteral("UninstallString"), uninstallString(folder, convert)},
        {QStringLiteral("DisplayIcon"), convert(launcherPath(folder))},
    };
}

QVector<RecordValue> uninstallEntryDetails(const QString &displayVersion, quint64 sizeBytes, const QDate &installDate)
{
    // Whole KiB rounded up, kept within the 32-bit value the entry holds.
    const quint64 kib = std::min<quint64>((sizeBytes + 1023) / 1024, std::numeric_limits<quint32>::max());
    return {
        {QStringLiteral("DisplayVersion"), displayVersion},
        {QStringLiteral("EstimatedSize"), QString::number(kib), true},
        // Western digits whatever the user's locale.
        {QStringLiteral("InstallDate"),
         QString::asprintf("%04d%02d%02d", installDate.year(), installDate.month(), installDate.day())},
        {QStringLiteral("NoModify"), QStringLiteral("1"), true},
        {QStringLiteral("NoRepair"), QStringLiteral("1"), true},
    };
}

QVector<RecordValue> urlSchemeValues()
{
    return {
        {QStringLiteral("URL Protocol"), QString()},
        {kDefaultValue, QStringLiteral("URL:Korvane Protocol")},
    };
}

bool locationsAgree(const QString &location, const QString &root, SeparatorConversion convert)
{
    return convert(location) == convert(root);
}

QStringList foldersToWipe(const QString &location, const QString &root, SeparatorConversion convert)
{
    QStringList folders;
    if (!location.isEmpty())
        folders << convert(location);
    if (!root.isEmpty() && root != location)
        folders << convert(root);
    return folders;
}

QString childPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

LogLine shortcutFailureLine(platform::ShellLinkResult result, const QString &shortcutPath)
{
    using platform::ShellLinkResult;
    const QString engine = QStringLiteral("InstallManage");
    switch (result) {
    case ShellLinkResult::Saved:
        return {};
    case ShellLinkResult::PathTooLong:
        return {QStringLiteral("WinManager"),
                QStringLiteral("Shortcut path is longer than %1 characters: %2")
                    .arg(platform::kMaxShortcutPathLength)
                    .arg(shortcutPath)};
    case ShellLinkResult::ComInitFailed:
        return {engine, QStringLiteral("COM initialization failed")};
    case ShellLinkResult::CreateInstanceFailed:
        return {engine, QStringLiteral("Failed to create ShellLink instance")};
    case ShellLinkResult::SetPathFailed:
        return {engine, QStringLiteral("Failed to set shortcut path")};
    case ShellLinkResult::PersistFileFailed:
        return {engine, QStringLiteral("Failed to get IPersistFile interface")};
    case ShellLinkResult::SaveFailed:
        return {QStringLiteral("WinManager"), QStringLiteral("Failed to save shortcut: ") + shortcutPath};
    }
    return {};
}

} // namespace rules
