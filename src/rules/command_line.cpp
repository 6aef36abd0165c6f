/*
 * Builds, splits and translates command lines as text or lists, without starting anything.
 * splitWindowsCommandLine is a single pass over the characters with a small state, and
 * programArguments works on a list that is already split, with the program at index 0.
 */
#include "rules/command_line.h"

namespace rules {

QString firewallRelaunchParameters(const QString &exePath)
{
    return QStringLiteral("--exe \"%1\"").arg(exePath);
}

QStringList splitWindowsCommandLine(const QString &parameters)
{
    QStringList arguments;
    QString current;
    // Kept apart from current being empty, so that a bare pair of quotes still yields an empty
    // argument.
    bool inArgument = false;
    int quotes = 0;      // odd while inside a quoted run
    int backslashes = 0;

    for (int i = 0; i < parameters.size(); ++i) {
        const QChar c = parameters.at(i);
        if ((c == QLatin1Char(' ') || c == QLatin1Char('\t')) && quotes % 2 == 0) {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
            quotes = 0;
            backslashes = 0;
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('\\')) {
            current += c;
            ++backslashes;
        } else if (c == QLatin1Char('"')) {
            // 2n backslashes before a quote are n; 2n + 1 are n and a literal quote.
            current.chop(backslashes / 2);
            // With three backslashes before a quote, the chop leaves two and the second becomes
            // the quote, giving \". An odd count leaves at least one character to overwrite.
            if (backslashes % 2 == 1) {
                current[current.size() - 1] = QLatin1Char('"');
                backslashes = 0;
                continue;
            }
            backslashes = 0;
            ++quotes;
            // Runs of quotes: every third one is literal.
            while (i + 1 < parameters.size() && parameters.at(i + 1) == QLatin1Char('"')) {
                ++i;
                if (++quotes == 3) {
                    current += QLatin1Char('"');
                    quotes = 0;
                }
            }
            // Two quotes have opened and closed a run, so the count restarts; a following quote
            // then counts as an opening one.
            if (quotes == 2)
                quotes = 0;
        } else {
            current += c;
            backslashes = 0;
        }
    }
    // An argument whose quote is never closed runs to the end of the text and is still delivered.
    if (inArgument)
        arguments << current;
    return arguments;
}

ProgramArguments programArguments(const QStringList &arguments)
{
    ProgramArguments program;
    program.arguments = arguments;
    // The switch counts only directly after the program; anywhere else the list is returned
    // unchanged.
    if (arguments.size() < 2 || !arguments.at(1).startsWith(kSetupFileSwitch))
        return program;
    program.setupFile = arguments.at(1).mid(kSetupFileSwitch.size());
    // Removing it puts the user's first argument at index 1, where the loop below starts.
    program.arguments.removeAt(1);
    // Matched as the setup tool matches them: case and all.
    const QString silent = QStringLiteral("/S");
    const QString folder = QStringLiteral("/D=");
    for (int i = 1; i < program.arguments.size(); ++i) {
        QString &argument = program.arguments[i];
        if (argument == silent)
            argument = QStringLiteral("/quiet");
        else if (argument.startsWith(folder))
            argument = QStringLiteral("/dir=") + argument.mid(folder.size());
    }
    return program;
}

} // namespace rules
