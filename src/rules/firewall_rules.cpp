#include "rules/firewall_rules.h"

namespace rules {

QString outboundRuleName(const QString &ruleName)
{
    return ruleName + QStringLiteral(" (Outbound)");
}

FirewallPresence findFirewallRules(const std::optional<std::vector<platform::FirewallRuleIdentity>> &rules,
                                   const QString &exePath, const QString &ruleName)
{
    FirewallPresence presence;
    if (!rules)
        return presence;
    for (const platform::FirewallRuleIdentity &rule : *rules) {
        const QString name = QString::fromStdWString(rule.name);
        const QString application = QString::fromStdWString(rule.applicationName);
        if (name.isEmpty() || application.isEmpty() || application.compare(exePath, Qt::CaseInsensitive) != 0)
            continue;
        if (name.compare(ruleName, Qt::CaseInsensitive) == 0)
            presence.inbound = true;
        else if (name.compare(outboundRuleName(ruleName), Qt::CaseInsensitive) == 0)
            presence.outbound = true;
    }
    return presence;
}

} // namespace rules
