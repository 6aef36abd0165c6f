#include "rules/setup_runs.h"

#include <QRegularExpression>

namespace rules {
namespace {

bool isRunFolderName(const QString &name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("ns[a-z][0-9a-f]{1,4}\\.tmp")),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

bool isKeptCopyName(const QString &name)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Za-z._+]+(-[0-9A-Za-z._+]+)*-[0-9a-f]{16}")));
    return pattern.match(name).hasMatch();
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool runsFromSetupFolder(const QString &parentName)
{
    return sameName(parentName, kSetupRunsFolderName);
}

bool isLeftoverSetupEntry(const QString &name, const QString &ownFolder)
{
    if (sameName(name, ownFolder))
        return false;
    const bool removing = name.endsWith(kRemovingSuffix, Qt::CaseInsensitive);
    const QString made = removing ? name.chopped(kRemovingSuffix.size()) : name;
    if (isRunFolderName(made))
        return true;
    if (!isKeptCopyName(made))
        return false;
    // A kept copy on its way out is no one's any more.
    return removing || isKeptCopyName(ownFolder);
}

} // namespace rules
