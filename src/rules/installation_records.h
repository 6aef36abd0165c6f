#pragma once

#include "platform/shell_link.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

namespace rules {

// Turns a path into the separator form in which it is stored or compared
// (toWindowsSeparators or toNativeSeparators).
using SeparatorConversion = QString (*)(const QString &);

extern const QString kInstallationRootKey;  // HKEY_CURRENT_USER\Software\Zentrova\Korvane
extern const QString kUninstallKey;         // ...\CurrentVersion\Uninstall\Korvane
extern const QString kUrlSchemeKey;         // HKEY_CURRENT_USER\Software\Classes\korvix
extern const QString kUrlSchemeCommandKey;  // ...\korvix\shell\open\command
extern const QString kDefaultValue;         // "." names a key's default value

struct RecordValue {
    QString name;
    QString value;
    bool isNumber = false; // a 32-bit number (REG_DWORD) in decimal text, else a string
    bool operator==(const RecordValue &other) const
    {
        return name == other.name && value == other.value && isNumber == other.isNumber;
    }
};

// What an installation places into its folder; placement and the wipe both use these names.
extern const QString kBootstrapFolderName; // the unpacked runtime package
extern const QString kLauncherFileName;    // Korvane.exe, the "runner" file
extern const QString kUpdaterFileName;     // Updater.exe, the "updater" file
QStringList installedFileNames();          // the launcher and the updater

// The installed launcher in a folder, formed as given: folder + "/Korvane.exe".
QString launcherPath(const QString &folder);

// The runtime's Java in a folder, formed as given: folder + "/bootstrap/bin/java.exe".
QString javaPath(const QString &folder);

// "D:\Apps\Korvane\Korvane.exe" --uninstall
QString uninstallString(const QString &folder, SeparatorConversion convert);

// "D:\Apps\Korvane\Korvane.exe" --handle-url="%1"
QString urlSchemeCommand(const QString &launcherPath, SeparatorConversion convert);

// The uninstall entry's values in the order they are written.
QVector<RecordValue> uninstallEntryValues(const QString &folder, SeparatorConversion convert);

// What the system's list of installed programs shows besides, written after those values: the
// launcher's version (may be empty), the folder's size in KiB, the day of installation, and that
// the launcher offers no modify or repair.
QVector<RecordValue> uninstallEntryDetails(const QString &displayVersion, quint64 sizeBytes, const QDate &installDate);

// The URL scheme key's values in the order they are written.
QVector<RecordValue> urlSchemeValues();

// Whether the uninstall entry's folder and the installation root name the same folder: equal
// once converted, with no other normalisation.
bool locationsAgree(const QString &location, const QString &root, SeparatorConversion convert);

// The folders a wipe of the records takes, converted, in order: the location when it is not
// empty, then the root when it is not empty and differs from the location as read.
QStringList foldersToWipe(const QString &location, const QString &root, SeparatorConversion convert);

// folder/name without doubling a separator the folder already ends with.
QString childPath(const QString &folder, const QString &name);

struct LogLine {
    QString category;
    QString message;
};

// The Error line that reports a shortcut that was not written; empty category when it was.
LogLine shortcutFailureLine(platform::ShellLinkResult result, const QString &shortcutPath);

} // namespace rules
