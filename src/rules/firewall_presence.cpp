/*
 * Matches listed firewall rules against one program and its two rule names, the outbound name
 * being the inbound one plus a suffix.
 */
#include "rules/firewall_presence.h"

namespace rules {

std::wstring outboundRuleName(const std::wstring &ruleName)
{
    return ruleName + kOutboundRuleSuffix;
}

FirewallPresence findFirewallRules(const std::optional<std::vector<platform::FirewallRuleIdentity>> &rules,
                                   const std::wstring &exePath, const std::wstring &ruleName,
                                   const SameIgnoringCase &same)
{
    FirewallPresence presence;
    if (!rules)
        return presence;
    const std::wstring outbound = outboundRuleName(ruleName);
    for (const platform::FirewallRuleIdentity &rule : *rules) {
        // A rule without a name or program cannot be matched, and one for another program does not
        // count even under the same name.
        if (rule.name.empty() || rule.applicationName.empty() || !same(rule.applicationName, exePath))
            continue;
        if (same(rule.name, ruleName))
            presence.inbound = true;
        else if (same(rule.name, outbound))
            presence.outbound = true;
    }
    return presence;
}

} // namespace rules
