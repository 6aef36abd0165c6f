#pragma once

#include <QString>
#include <QStringList>

namespace rules {

inline const QString kFirewallSwitch = QStringLiteral("--add-firewall-rules");

// True when an element equals the switch exactly (case-sensitive), wherever it stands.
bool hasFirewallSwitch(const QStringList &arguments);

struct FirewallArguments {
    QString exePath;
    QString ruleName;
    bool isComplete() const { return !exePath.isEmpty() && !ruleName.isEmpty(); }
};

// The element after the first "--exe" and the first "--name", each with every double quote removed.
FirewallArguments parseFirewallArguments(const QStringList &arguments);

} // namespace rules
