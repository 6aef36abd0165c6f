#pragma once

// The elevated firewall program (KorvaneFirewall.exe): the one step of the installation that runs
// with administrator rights. It trusts nothing it is handed but one path, which it checks, and
// adds the two rules under its own names.
#include "platform/win/firewall_win.h"

#include <string>
#include <vector>

namespace firewall_program {

enum ExitCode {
    kRulesPresent = 0, // both rules are in the firewall's collection
    kFirewallFailed = 1,
    kRefused = 2, // the command line or the program path was refused; nothing changed
};

inline const std::wstring kExeOption = L"--exe";

// The whole program for its arguments as the system split them (its own name first), which must
// be exactly "--exe" and the path of an installation's Java runtime.
int run(const std::vector<std::wstring> &arguments, platform::FirewallComObjects objects);

} // namespace firewall_program
