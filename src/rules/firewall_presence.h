#pragma once

// Qt-free: shared by the installer and the elevated firewall program.
#include "platform/firewall.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rules {

inline const std::wstring kInboundFirewallRuleName = L"Korvane";
inline const std::wstring kOutboundRuleSuffix = L" (Outbound)";

std::wstring outboundRuleName(const std::wstring &ruleName);

struct FirewallPresence {
    bool inbound = false;
    bool outbound = false;
};

// Whether two texts are equal ignoring case; each caller brings its platform's folding.
using SameIgnoringCase = std::function<bool(const std::wstring &, const std::wstring &)>;

// Which of the two rules for the program already exist. Names and the application compare
// ignoring case; the name alone tells the rules apart. Rules that could not be listed count as
// absent.
FirewallPresence findFirewallRules(const std::optional<std::vector<platform::FirewallRuleIdentity>> &rules,
                                   const std::wstring &exePath, const std::wstring &ruleName,
                                   const SameIgnoringCase &same);

} // namespace rules
