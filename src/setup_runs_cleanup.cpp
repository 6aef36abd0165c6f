#include "setup_runs_cleanup.h"

#include "folder_contents.h"
#include "logger.h"
#include "platform/entry_removal.h"
#include "platform/file_tree.h"
#include "rules/paths.h"
#include "rules/setup_runs.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace {

const char *const kCategory = "SetupFile";

QString shown(const QString &path)
{
    return rules::toNativeSeparators(QDir::cleanPath(path));
}

// A folder goes by a new name first: one in use (a run's working folder, a running program's)
// cannot be renamed on Windows, where removing it entry by entry would take part of it.
void removeFolder(const QString &path)
{
    QString retired = path;
    if (!path.endsWith(rules::kRemovingSuffix, Qt::CaseInsensitive)) {
        retired = path + rules::kRemovingSuffix;
        if (!platform::renameEntry(path.toStdWString(), retired.toStdWString()).empty())
            return;
    }
    QString failed;
    if (FolderContents::removeTree(retired, &failed))
        LOG_INFO(kCategory, QStringLiteral("Removed %1, left by another start").arg(shown(path)));
    else
        LOG_WARN(kCategory, QStringLiteral("Could not remove %1, left by another start: %2 stays")
                                .arg(shown(path), shown(failed)));
}

void removeEntry(platform::FileTree &tree, const QString &path, platform::EntryKind kind)
{
    const std::wstring entry = path.toStdWString();
    switch (kind) {
    case platform::EntryKind::Directory:
        removeFolder(path);
        return;
    case platform::EntryKind::Link:
        if (tree.removeLink(entry))
            LOG_INFO(kCategory, QStringLiteral("Removed the link %1 (what it points to is left alone)").arg(shown(path)));
        else
            LOG_WARN(kCategory, QStringLiteral("Could not remove the link %1; what it points to is left alone").arg(shown(path)));
        return;
    case platform::EntryKind::File:
        if (tree.removeFile(entry))
            LOG_INFO(kCategory, QStringLiteral("Removed %1, left by another start").arg(shown(path)));
        return;
    default:
        return;
    }
}

} // namespace

SetupRunsCleanup::SetupRunsCleanup(const QString &setupFile, const QString &programFolder)
{
    if (setupFile.isEmpty())
        return;
    if (!rules::runsFromSetupFolder(QFileInfo(QFileInfo(programFolder).path()).fileName()))
        return;
    m_worker = std::thread([programFolder] { removeLeftovers(programFolder); });
}

SetupRunsCleanup::~SetupRunsCleanup()
{
    if (m_worker.joinable())
        m_worker.join();
}

void SetupRunsCleanup::removeLeftovers(const QString &programFolder)
{
    const QFileInfo program(programFolder);
    const QString runs = program.path();
    const QString own = program.fileName();
    const std::unique_ptr<platform::FileTree> tree = platform::createFileTree();
    // The folder itself a link or junction: whoever made it could point it at any folder, whose
    // entries would then be taken for leftovers.
    if (tree->kindOf(runs.toStdWString()) != platform::EntryKind::Directory) {
        LOG_WARN(kCategory, QStringLiteral("Not removing anything below %1: it is a link or junction, not a folder")
                                .arg(shown(runs)));
        return;
    }
    std::vector<platform::DirectoryEntry> entries;
    std::wstring error;
    if (!tree->listEntries(runs.toStdWString(), &entries, &error)) {
        LOG_WARN(kCategory, QStringLiteral("Not removing anything below %1: %2")
                                .arg(shown(runs), QString::fromStdWString(error)));
        return;
    }
    for (const platform::DirectoryEntry &entry : entries) {
        const QString name = QString::fromStdWString(entry.name);
        if (rules::isLeftoverSetupEntry(name, own))
            removeEntry(*tree, runs + QLatin1Char('/') + name, entry.kind);
    }
}
