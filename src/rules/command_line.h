#pragma once

#include <QString>
#include <QStringList>

namespace rules {

// The parameters of the elevated firewall program: "--exe" and the program path wrapped in double
// quotes with nothing inside escaped (a Windows path holds no quote). The rule names are its own.
QString firewallRelaunchParameters(const QString &exePath);

// Splits command-line parameters the way Windows start-up code does (CommandLineToArgvW):
// blanks and tabs separate, double quotes group and disappear, backslashes escape only quotes.
QStringList splitWindowsCommandLine(const QString &parameters);

// What the one-file setup (KorvaneSetup-<version>.exe) hands the program it unpacked: its own file
// name first, as "--setup-file=<name>", then the user's arguments as given. The setup tool's own
// switches keep their meaning: "/S" (a silent run) is "/quiet", "/D=<folder>" is "/dir=<folder>".
// The setup's start-up code takes a trailing "/D=" (last, unquoted, spaces allowed) off the line
// before the setup sees it, so the setup hands it on last, quoted.
inline const QString kSetupFileSwitch = QStringLiteral("--setup-file=");

struct ProgramArguments {
    QString setupFile;     // the file the user started; empty when the program was started itself
    QStringList arguments; // the program first, the setup tool's switches in the program's words
};

ProgramArguments programArguments(const QStringList &arguments);

} // namespace rules
