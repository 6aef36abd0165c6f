/*
 * Judges an archive from its entry list alone, before anything is unpacked, working purely on path
 * text. unsafeArchiveEntry makes two passes: the first checks each name and gathers the link
 * names, the second tests each entry against that complete set. Names are split by components and
 * compared in normalised form, so different spellings of one path meet in the set. The first
 * problem found ends the check and is returned with the entry's name.
 */
#include "rules/archive_entries.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace rules {
namespace {

QStringList components(const QString &path)
{
    // Empty parts are dropped, so "a//b\c" gives a, b, c, and a leading separator leaves no trace;
    // isAbsoluteOrDrive must therefore look at the raw text.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    return path.split(separators, Qt::SkipEmptyParts);
}

bool isAbsoluteOrDrive(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\')) || path.contains(QLatin1Char(':'));
}

// The entry's path with "." components dropped, "/" joined; what the archive writes below the folder.
QString normalisedName(const QString &name)
{
    QStringList kept;
    for (const QString &part : components(name)) {
        if (part != QLatin1String("."))
            kept << part;
    }
    return kept.join(QLatin1Char('/'));
}

QString nameProblem(const QString &name)
{
    // A name such as "./" also counts as empty, since nothing is left of it once "." is dropped.
    if (normalisedName(name).isEmpty())
        return QStringLiteral("has an empty name");
    if (isAbsoluteOrDrive(name))
        return QStringLiteral("is absolute or names a drive");
    if (components(name).contains(QStringLiteral("..")))
        return QStringLiteral("climbs out with \"..\"");
    return {};
}

// Walks the link's target from the link's own folder. Every step must stay below the folder and
// must not pass through another link, whose real target the lexical walk cannot see.
QString linkProblem(const ArchiveEntry &link, const QSet<QString> &links)
{
    if (link.linkTarget.isEmpty() || isAbsoluteOrDrive(link.linkTarget))
        return QStringLiteral("is a link to an absolute path");

    // nameProblem has already refused names without a component, so there is a last one to remove.
    QStringList position = components(normalisedName(link.name));
    position.removeLast();
    const QStringList steps = components(link.linkTarget);
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        if (step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            // For link "a/l", target "../b" empties the position and then reaches b, which is
            // accepted; "../../b" finds it already empty and is refused.
            if (position.isEmpty())
                return QStringLiteral("is a link that points out of the folder");
            position.removeLast();
            continue;
        }
        position << step;
        // The last step may itself be a link, because that entry gets its own check; only a step
        // with more to follow is refused.
        if (i + 1 < steps.size() && links.contains(position.join(QLatin1Char('/'))))
            return QStringLiteral("is a link that points through another link");
    }
    return {};
}

QString throughLinkProblem(const QString &name, const QSet<QString> &links)
{
    const QStringList parts = components(name);
    QString prefix;
    // Stops before the last component, so a link is not reported as lying below itself.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        prefix += (i ? QStringLiteral("/") : QString()) + parts.at(i);
        if (links.contains(prefix))
            return QStringLiteral("is stored below the link \"%1\"").arg(prefix);
    }
    return {};
}

} // namespace

QString unsafeArchiveEntry(const QVector<ArchiveEntry> &entries)
{
    QSet<QString> links;
    for (const ArchiveEntry &entry : entries) {
        const QString problem = nameProblem(entry.name);
        if (!problem.isEmpty())
            return QStringLiteral("entry \"%1\" %2").arg(entry.name, problem);
        if (entry.isLink)
            links.insert(normalisedName(entry.name));
    }

    // Needs the finished set: a link may be listed after the entries stored below it.
    for (const ArchiveEntry &entry : entries) {
        QString problem = throughLinkProblem(normalisedName(entry.name), links);
        if (problem.isEmpty() && entry.isLink)
            problem = linkProblem(entry, links);
        if (!problem.isEmpty())
            return QStringLiteral("entry \"%1\" %2").arg(entry.name, problem);
    }
    return {};
}

} // namespace rules
