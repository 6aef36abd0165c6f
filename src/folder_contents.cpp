#include "folder_contents.h"

#include "platform/entry_removal.h"
#include "platform/file_tree.h"
#include "platform/file_users.h"
#include "rules/paths.h"
#include "swap_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

const qint64 kCompareChunk = 64 * 1024;

bool isLink(const QFileInfo &entry)
{
    return entry.isSymbolicLink() || entry.isJunction();
}

// Something is there, a dangling link included.
bool isPresent(const QFileInfo &entry)
{
    return entry.exists() || isLink(entry);
}

bool isRealFolder(const QFileInfo &entry)
{
    return entry.isDir() && !isLink(entry);
}

QString shown(const QString &path)
{
    return rules::toNativeSeparators(QDir::cleanPath(path));
}

QString childOf(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

struct Entry {
    QString name;
    QString path;
    platform::EntryKind kind = platform::EntryKind::Missing;
};
using Entries = QVector<Entry>;

bool isRealFolder(const Entry &entry)
{
    return entry.kind == platform::EntryKind::Directory;
}

// Every entry of a folder, hidden and system ones included, in name order so that a refusal
// names the same entry each time. A folder that cannot be read whole gives the reason, naming
// it: whoever acts on its entries must never take a part for the whole.
QString readFolder(platform::FileTree &tree, const QString &folder, Entries *entries)
{
    std::vector<platform::DirectoryEntry> listed;
    std::wstring error;
    entries->clear();
    if (!tree.listEntries(folder.toStdWString(), &listed, &error))
        return QStringLiteral("%1 cannot be read: %2").arg(shown(folder), QString::fromStdWString(error));
    for (const platform::DirectoryEntry &entry : listed) {
        const QString name = QString::fromStdWString(entry.name);
        entries->append({name, childOf(folder, name), entry.kind});
    }
    std::sort(entries->begin(), entries->end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return {};
}

QString readFolder(const QString &folder, Entries *entries)
{
    const std::unique_ptr<platform::FileTree> tree = platform::createFileTree();
    return readFolder(*tree, folder, entries);
}

// A named pipe, a device or a socket: opening one to copy it can wait for ever, and it is nothing
// a runtime holds.
QString specialEntryRefusal(const Entry &entry)
{
    if (entry.kind != platform::EntryKind::Other)
        return {};
    return QStringLiteral("%1 is not a file, a folder or a link (a pipe, a device or a socket); move it out of "
                          "the folder to let the runtime be replaced")
        .arg(shown(entry.path));
}

bool removeEntry(SwapOperations &operations, const QString &path, QString *failed)
{
    const std::wstring entry = path.toStdWString();
    bool removed = false;
    switch (operations.tree().kindOf(entry)) {
    case platform::EntryKind::Missing:
        return true;
    case platform::EntryKind::Link:
        removed = operations.removeLink(path);
        break;
    case platform::EntryKind::Directory: {
        Entries entries;
        if (!readFolder(operations.tree(), path, &entries).isEmpty()) {
            if (failed)
                *failed = path;
            return false;
        }
        for (const Entry &child : qAsConst(entries)) {
            if (!removeEntry(operations, child.path, failed))
                return false;
        }
        platform::clearReadOnly(entry);
        removed = operations.removeEmptyDirectory(path);
        break;
    }
    default:
        platform::clearReadOnly(entry);
        removed = operations.removeFile(path);
        break;
    }
    if (!removed && failed)
        *failed = path;
    return removed;
}



// Why the new tree cannot take the old folder's place; empty when it can. A link in the old folder
// where the new tree has an entry, or an entry of the other kind, may hold what the user keeps there.
QString conflictIn(const QString &fresh, const QString &old)
{
    Entries entries;
    if (const QString unread = readFolder(fresh, &entries); !unread.isEmpty())
        return unread;
    for (const Entry &entry : qAsConst(entries)) {
        const QFileInfo there(childOf(old, entry.name));
        if (!isPresent(there))
            continue;
        if (isLink(there))
            return QStringLiteral("%1 is a link; nothing is unpacked through a link").arg(shown(there.filePath()));
        if (isRealFolder(entry) != there.isDir())
            return isRealFolder(entry)
                       ? QStringLiteral("%1: a file is in the way of the package's folder").arg(shown(there.filePath()))
                       : QStringLiteral("%1: a folder is in the way of the package's file").arg(shown(there.filePath()));
        if (isRealFolder(entry)) {
            const QString refusal = conflictIn(entry.path, there.filePath());
            if (!refusal.isEmpty())
                return refusal;
        }
    }
    return {};
}

QString obstacleText(const QString &path, platform::RemovalObstacle obstacle)
{
    switch (obstacle) {
    case platform::RemovalObstacle::None:
        return {};
    case platform::RemovalObstacle::InUse: {
        // The program is named where the system can tell (Windows' Restart Manager), so that the
        // user knows what to close.
        const std::vector<platform::FileUser> users = platform::programsUsing(path.toStdWString());
        if (users.empty())
            return QStringLiteral("%1 is in use").arg(shown(path));
        QStringList programs;
        for (const platform::FileUser &user : users)
            programs << QStringLiteral("%1 (process %2)").arg(QString::fromStdWString(user.program), QString::number(user.processId));
        return QStringLiteral("%1 is in use by %2: close it and press Retry").arg(shown(path), programs.join(QStringLiteral(", ")));
    }
    case platform::RemovalObstacle::ReadOnly:
        return QStringLiteral("%1 is read-only").arg(shown(path));
    case platform::RemovalObstacle::FolderReadOnly:
        return QStringLiteral("%1 is read-only").arg(shown(QFileInfo(path).path()));
    case platform::RemovalObstacle::AccessDenied:
        return QStringLiteral("%1 cannot be removed: access is denied").arg(shown(path));
    }
    return {};
}

// Why some entry of the old folder could not be removed once it is set aside; empty when all can.
// Links are judged as themselves, never entered.
QString removalObstacleIn(const QString &old)
{
    Entries entries;
    if (const QString unread = readFolder(old, &entries); !unread.isEmpty())
        return unread;
    for (const Entry &entry : qAsConst(entries)) {
        if (const QString special = specialEntryRefusal(entry); !special.isEmpty())
            return special;
        const QString problem = obstacleText(entry.path, platform::removalObstacle(entry.path.toStdWString()));
        if (!problem.isEmpty())
            return problem;
        if (isRealFolder(entry)) {
            const QString inside = removalObstacleIn(entry.path);
            if (!inside.isEmpty())
                return inside;
        }
    }
    return {};
}

// Copies one file of the old folder into the new tree, as long as it is still the file listed.
QString copyFile(platform::FileTree &tree, const Entry &entry, const QString &target)
{
    if (tree.kindOf(entry.path.toStdWString()) != platform::EntryKind::File)
        return QStringLiteral("it changed while the folder was read");
    QFile file(entry.path);
    return file.copy(target) ? QString() : file.errorString();
}

// Copies what the old folder holds beyond the new tree into it, so that the swap keeps it: the
// entries the new tree lacks, whole, and inside folders both have, the same again. Links are not
// copied (Windows lets no ordinary user make one, and the C++ library there cannot copy one): their
// paths below the folder go into *links with where each is now, to be moved over by renaming once the new folder is in
// place, and stand for entries of the new tree meanwhile. Anything that cannot be read or copied
// whole fails it: what is not in the new tree would go with the old folder.
QString carryOver(platform::FileTree &tree, const QString &old, const QString &fresh, const QString &below,
                  QMap<QString, QString> *links)
{
    Entries entries;
    if (const QString unread = readFolder(tree, old, &entries); !unread.isEmpty())
        return unread;
    for (const Entry &entry : qAsConst(entries)) {
        if (const QString special = specialEntryRefusal(entry); !special.isEmpty())
            return special;
        const QString target = childOf(fresh, entry.name);
        const QString relative = below.isEmpty() ? entry.name : childOf(below, entry.name);
        const QFileInfo there(target);
        if (isPresent(there) || links->contains(relative)) {
            // The package's own entry takes the place of the old one; inside folders both have, go on.
            const QString inside = isRealFolder(entry) && isRealFolder(there)
                                       ? carryOver(tree, entry.path, target, relative, links)
                                       : QString();
            if (!inside.isEmpty())
                return inside;
            continue;
        }
        QString why;
        switch (entry.kind) {
        case platform::EntryKind::Link:
            links->insert(relative, entry.path);
            break;
        case platform::EntryKind::Directory:
            if (!QDir().mkdir(target))
                why = QStringLiteral("its folder cannot be made");
            else if (const QString inside = carryOver(tree, entry.path, target, relative, links); !inside.isEmpty())
                return inside;
            break;
        default:
            why = copyFile(tree, entry, target);
            break;
        }
        if (!why.isEmpty())
            return QStringLiteral("%1 cannot be kept in the new folder: %2").arg(shown(entry.path), why);
    }
    return {};
}



// Two files hold the same bytes. One that cannot be read whole holds something else.
bool sameContent(const QString &path, const QString &otherPath)
{
    QFile file(path);
    QFile other(otherPath);
    if (!file.open(QIODevice::ReadOnly) || !other.open(QIODevice::ReadOnly) || file.size() != other.size())
        return false;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kCompareChunk);
        if (chunk.isEmpty() || other.read(chunk.size()) != chunk)
            return false;
    }
    return true;
}

// The other folder holds everything the folder does: an entry of the same kind for every name, the
// same bytes in every file, a link to the same place for every link. Removing the folder then loses
// nothing. Names alone would not do: an older state of the folder has the same names with other
// content (the user's edit in one of them). A folder that cannot be read whole is not covered.
bool coveredBy(platform::FileTree &tree, const QString &folder, const QString &other)
{
    Entries entries;
    if (!readFolder(tree, folder, &entries).isEmpty())
        return false;
    for (const Entry &entry : qAsConst(entries)) {
        const QString there = childOf(other, entry.name);
        if (tree.kindOf(there.toStdWString()) != entry.kind)
            return false;
        bool same = false;
        switch (entry.kind) {
        case platform::EntryKind::Directory:
            same = coveredBy(tree, entry.path, there);
            break;
        case platform::EntryKind::File:
            same = sameContent(entry.path, there);
            break;
        case platform::EntryKind::Link:
            same = QFileInfo(entry.path).symLinkTarget() == QFileInfo(there).symLinkTarget();
            break;
        default:
            break;
        }
        if (!same)
            return false;
    }
    return true;
}



} // namespace

QString FolderContents::conflictRefusal(const QString &fresh, const QString &old)
{
    return conflictIn(fresh, old);
}

QString FolderContents::removalRefusal(const QString &old)
{
    return removalObstacleIn(old);
}

QString FolderContents::carryOver(const QString &old, const QString &fresh, QMap<QString, QString> *links)
{
    const std::unique_ptr<platform::FileTree> tree = platform::createFileTree();
    return ::carryOver(*tree, old, fresh, QString(), links);
}

bool FolderContents::coveredBy(const QString &folder, const QString &other)
{
    const std::unique_ptr<platform::FileTree> tree = platform::createFileTree();
    return ::coveredBy(*tree, folder, other);
}

bool FolderContents::removeTree(const QString &path, QString *failed)
{
    SwapOperations operations;
    return removeEntry(operations, path, failed);
}
