#pragma once

class WinManager;

namespace startup {

enum class ExistingInstallationOutcome {
    GoOn,    // nothing registered, a partial record set, or a wiped installation: show the installer
    EndRun,  // the launcher was started or its URL scheme registered again: exit with code 1
};

// Looks for an installation an earlier run completed and starts, repairs or wipes it.
ExistingInstallationOutcome checkExistingInstallation(WinManager &winManager);

} // namespace startup
