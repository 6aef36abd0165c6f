#pragma once

#include "rules/install_location.h"

namespace startup {

// Exit codes of an unattended run ("/quiet"); the reason of every non-zero one goes to the
// standard error stream.
enum UnattendedExitCode {
    InstalledExitCode = 0,
    AlreadyInstalledExitCode = 1,   // a consistent installation exists and was left alone
    BadCommandLineExitCode = 2,     // an option value that cannot be used
    UnsupportedWindowsExitCode = 3, // older than Windows 10 version 1803
    AnotherCopyExitCode = 4,        // another copy of the installer is running
    DiskSpaceExitCode = 5,          // less than 3 GiB available for the installation folder
    InstallFailedExitCode = 6,      // the service, a download, its verification or its placement failed
    UsageShownExitCode = 0,         // "/?" or "/help": the usage was shown, nothing else done
};

// "/?" or "/help" show the usage (on the standard output, a console or redirected, else in a box)
// and end.
// A quick install without a window and without the elevation prompt: the same engine and log,
// progress lines on the standard error stream, the desktop shortcut, and the firewall rules only
// when this process is already elevated. Its options are read again from the application's own
// argument list, which on Windows comes from the wide command line, so a folder name outside the
// ANSI code page arrives intact; a bad command line ends it with BadCommandLineExitCode. Started by
// the one-file setup, it takes the setup's switches and names the setup in its usage.
int runUnattended(int argc, char **argv);

} // namespace startup
