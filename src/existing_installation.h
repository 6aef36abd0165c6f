#pragma once

#include <QString>

class WinManager;

namespace startup {

enum class ExistingInstallationOutcome {
    GoOn,    // nothing registered, a partial record set, or a wiped installation: show the installer
    EndRun,  // the launcher was started or its URL scheme registered again: exit with code 1
};

enum class ConsistentInstallation {
    StartLauncher, // interactive runs: the user wanted the launcher, so start it
    LeaveAlone,    // unattended runs: report it and start nothing; a missing launcher file is wiped
};

// Looks for an installation an earlier run completed and starts, repairs or wipes it. The
// folder of a consistent installation goes to *location when given.
ExistingInstallationOutcome checkExistingInstallation(
    WinManager &winManager, ConsistentInstallation consistent = ConsistentInstallation::StartLauncher,
    QString *location = nullptr);

} // namespace startup
