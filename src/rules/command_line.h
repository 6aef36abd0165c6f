#pragma once

#include <QString>
#include <QStringList>

namespace rules {

// The parameters of the elevated copy that adds the firewall rules: five items joined by single
// blanks, the two values wrapped in double quotes with nothing inside escaped.
QString firewallRelaunchParameters(const QString &exePath, const QString &ruleName);

// Splits command-line parameters the way Windows start-up code does (CommandLineToArgvW):
// blanks and tabs separate, double quotes group and disappear, backslashes escape only quotes.
QStringList splitWindowsCommandLine(const QString &parameters);

} // namespace rules
