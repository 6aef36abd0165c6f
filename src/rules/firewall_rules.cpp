/*
 * Adapts the wide-string firewall rule functions to QString by converting the arguments and
 * passing on the call.
 */
#include "rules/firewall_rules.h"

namespace rules {

QString outboundRuleName(const QString &ruleName)
{
    // The std::wstring argument selects the overload in firewall_presence.h, so this does not call
    // itself.
    return QString::fromStdWString(outboundRuleName(ruleName.toStdWString()));
}

FirewallPresence findFirewallRules(const std::optional<std::vector<platform::FirewallRuleIdentity>> &rules,
                                   const QString &exePath, const QString &ruleName)
{
    const auto same = [](const std::wstring &one, const std::wstring &other) {
        return QString::fromStdWString(one).compare(QString::fromStdWString(other), Qt::CaseInsensitive) == 0;
    };
    return findFirewallRules(rules, exePath.toStdWString(), ruleName.toStdWString(), same);
}

} // namespace rules
