/*
 * Looks up the firewall switch and the two option values in an argument list that is already
 * split.
 */
#include "rules/firewall_arguments.h"

namespace rules {
namespace {

QString valueAfter(const QStringList &arguments, const QString &option)
{
    // Only the first occurrence counts. A missing option and one standing last both give an empty
    // value, which isComplete reports as incomplete.
    const int index = arguments.indexOf(option);
    if (index < 0 || index + 1 >= arguments.size())
        return QString();
    QString value = arguments.at(index + 1);
    value.remove(QLatin1Char('"'));
    return value;
}

} // namespace

bool hasFirewallSwitch(const QStringList &arguments)
{
    return arguments.contains(kFirewallSwitch, Qt::CaseSensitive);
}

FirewallArguments parseFirewallArguments(const QStringList &arguments)
{
    return {valueAfter(arguments, QStringLiteral("--exe")), valueAfter(arguments, QStringLiteral("--name"))};
}

} // namespace rules
