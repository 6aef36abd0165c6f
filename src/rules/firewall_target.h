#pragma once

// Qt-free: the elevated firewall program's own check of the one value it is handed.
#include <string>

namespace rules {

inline const std::wstring kFirewallTargetEnding = L"\\bootstrap\\bin\\java.exe";

// Why the text of a path is refused as the program the firewall rules are for; empty when it is
// acceptable: an absolute path on a drive letter ("X:\..."; no UNC, no \\?\ or \\.\ device form, no
// alternate stream), plain segments only (none empty, ".", "..", or ending in a dot or a blank, which
// Windows would quietly drop), no character Windows refuses in a name, ending in \bootstrap\bin\java.exe
// (letter case aside). The file itself is the platform's to check.
std::wstring firewallTargetProblem(const std::wstring &path);

} // namespace rules
