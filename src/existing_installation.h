#pragma once

#include <QString>

class WinManager;

namespace startup {

enum class ExistingInstallationOutcome {
    GoOn,                // nothing registered, a partial record set, or a wiped installation: install
    EndRun,              // the launcher was started, or (unattended) left alone: exit with code 1
    SchemeRegisteredAgain, // its URL scheme was missing and is registered again: exit with code 1
};

enum class ConsistentInstallation {
    StartLauncher, // interactive runs: the user wanted the launcher, so start it
    LeaveAlone,    // unattended runs: report it and start nothing; a missing launcher file is wiped
                   // before anything else is looked at, so the run installs it again
};

// Looks for an installation an earlier run completed and starts, repairs or wipes it. The
// folder of a consistent installation goes to *location when given.
ExistingInstallationOutcome checkExistingInstallation(
    WinManager &winManager, ConsistentInstallation consistent = ConsistentInstallation::StartLauncher,
    QString *location = nullptr);

} // namespace startup
