#pragma once

#include <QString>

namespace rules {

// The one-file setup unpacks the release below "%TEMP%\.korvane-setup": into a folder named by
// the system's temporary-name call ("ns" + a letter + up to four hex digits + ".tmp"), renamed to
// the kept name "<version>-<16 hex digits of the content key>" once complete. The program it
// started removes what other starts left there; these rules say which entries those are.
inline const QString kSetupRunsFolderName = QStringLiteral(".korvane-setup");
// What a folder is renamed to on its way out (a folder in use cannot be renamed on Windows).
inline const QString kRemovingSuffix = QStringLiteral(".removing");

// Whether the program runs from a folder the setup file unpacked: its folder's parent is the
// setup's folder of runs.
bool runsFromSetupFolder(const QString &parentName);

// Whether the entry `name` below the setup's folder is a leftover for the program running from
// `ownFolder` to remove: a name the setup file makes (a run's folder, a kept copy, either on its
// way out), never the program's own folder. Run from a run's folder, the program cannot tell this
// release's kept copy from others, so it leaves every kept copy alone then.
bool isLeftoverSetupEntry(const QString &name, const QString &ownFolder);

} // namespace rules
