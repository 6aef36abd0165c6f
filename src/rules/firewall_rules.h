/*
 * Gives Qt code QString overloads of the wide-string firewall rule functions, which themselves
 * stay free of Qt.
 */
#pragma once

#include "rules/firewall_presence.h"

#include <QString>

#include <optional>
#include <vector>

namespace rules {

// Derived from the wide constant, so both spellings change together.
inline const QString kFirewallRuleName = QString::fromStdWString(kInboundFirewallRuleName);

QString outboundRuleName(const QString &ruleName);

// findFirewallRules of firewall_presence.h, with Qt's case folding.
FirewallPresence findFirewallRules(const std::optional<std::vector<platform::FirewallRuleIdentity>> &rules,
                                   const QString &exePath, const QString &ruleName);

} // namespace rules
