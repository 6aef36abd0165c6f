#pragma once

#include "platform/firewall.h"

#include <QString>

#include <optional>
#include <vector>

namespace rules {

inline const QString kFirewallRuleName = QStringLiteral("Korvane");

QString outboundRuleName(const QString &ruleName);

struct FirewallPresence {
    bool inbound = false;
    bool outbound = false;
};

// Which of the two rules for the program already exist. Names and the application compare
// ignoring case; the name alone tells the rules apart. Rules that could not be listed count as
// absent.
FirewallPresence findFirewallRules(const std::optional<std::vector<platform::FirewallRuleIdentity>> &rules,
                                   const QString &exePath, const QString &ruleName);

} // namespace rules
