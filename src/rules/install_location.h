#pragma once

#include <QString>
#include <QStringList>

namespace rules {

// Space an installation needs on the volume of its folder: 3 GiB.
inline constexpr qint64 kRequiredFreeBytes = 3221225472;

// The volume a Windows path lies on, named by its first three characters when they are a drive
// root ("C:\" or "C:/"); empty for anything else (network paths, relative paths, empty text).
QString windowsDriveRoot(const QString &path);

// The options of an unattended run: "/quiet" and "/dir=<folder>", and "/?" or "/help" for the
// usage, matched without regard to case as Windows installers do. Without /quiet other arguments
// are left to the rest of the program; with it, any other argument is an error.
struct UnattendedOptions {
    bool quiet = false;
    bool help = false; // show the usage and end; wins over everything else
    QString folder;    // empty: the default installation folder
    QString error;     // a bad option value or an unknown switch; the run must not go on
};

// The usage: the switches and the exit codes, one line each, in columns for a console's fixed-width
// font. setupFile names the one-file setup the user started (empty: the program itself), whose own
// switches /S and /D= are listed too.
QStringList unattendedUsage(const QString &setupFile = QString());

// The same for a message box's proportional font, where columns do not line up: each switch or
// exit code on a line of its own, its meaning after a dash.
QString unattendedUsageForBox(const QString &setupFile = QString());

// windowsPaths: the folder must be a drive path (as on Windows); otherwise it must be absolute.
UnattendedOptions parseUnattendedOptions(const QStringList &arguments, bool windowsPaths);

} // namespace rules
