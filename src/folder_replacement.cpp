#include "folder_replacement.h"

#include "logger.h"
#include "platform/entry_removal.h"
#include "platform/file_tree.h"
#include "rules/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QRegularExpression>

#include <algorithm>

namespace {

const char *const kCategory = "ZipHandler";
// The folders a run makes beside the target: its staging folder, the old folder set aside while
// the new one is put in place, and the set-aside folder on its way out. They share a random part.
const QString kStagingPrefix = QStringLiteral(".unpacking-");
const QString kSetAsidePrefix = QStringLiteral(".previous-");
const QString kRetiredPrefix = QStringLiteral(".removing-");
const int kStagingNameAttempts = 16;
// Another run on the same folder unpacks and swaps a package of some thousand files in seconds;
// one that holds the lock far longer has stopped answering.
const int kLockWaitMs = 5 * 60 * 1000;
const unsigned long kLockPollMs = 100;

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

QString lockPath(const QString &parent, const QString &name)
{
    return childOf(parent, QLatin1Char('.') + name + QStringLiteral(".lock"));
}

// A name this installer gives one of its folders beside the target: prefix, target name, random hex.
QRegularExpression ownFolderName(const QString &prefix, const QString &name)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(prefix + name + QLatin1Char('-')) + QStringLiteral("([0-9a-f]{1,8})")));
}

// The real folders beside the target that carry one of this installer's names of that kind; a
// link of such a name is not ours and is left alone, as is what it points to.
QStringList ownFolders(const QString &parent, const QString &prefix, const QString &name, QString *problem = nullptr)
{
    const QRegularExpression pattern = ownFolderName(prefix, name);
    QStringList folders;
    Entries entries;
    const QString unread = readFolder(parent, &entries);
    if (problem)
        *problem = unread;
    for (const Entry &entry : qAsConst(entries)) {
        if (isRealFolder(entry) && pattern.match(entry.name).hasMatch())
            folders << entry.path;
    }
    return folders;
}

QString renamed(const QString &from, const QString &to)
{
    return QString::fromStdWString(platform::renameEntry(from.toStdWString(), to.toStdWString()));
}

bool removeEntry(platform::FileTree &tree, const QString &path, QString *failed)
{
    const std::wstring entry = path.toStdWString();
    bool removed = false;
    switch (tree.kindOf(entry)) {
    case platform::EntryKind::Missing:
        return true;
    case platform::EntryKind::Link:
        removed = tree.removeLink(entry);
        break;
    case platform::EntryKind::Directory: {
        Entries entries;
        if (!readFolder(tree, path, &entries).isEmpty()) {
            if (failed)
                *failed = path;
            return false;
        }
        for (const Entry &child : qAsConst(entries)) {
            if (!removeEntry(tree, child.path, failed))
                return false;
        }
        platform::clearReadOnly(entry);
        removed = tree.removeEmptyDirectory(entry);
        break;
    }
    default:
        platform::clearReadOnly(entry);
        removed = tree.removeFile(entry);
        break;
    }
    if (!removed && failed)
        *failed = path;
    return removed;
}

bool removeTree(const QString &path, QString *failed)
{
    return FolderReplacement::removeTree(path, failed);
}

// Removes what an interrupted run left, saying so in the log.
void removeLeftFolder(const QString &folder)
{
    QString failed;
    if (removeTree(folder, &failed))
        LOG_INFO(kCategory, QStringLiteral("Removed %1, left by an interrupted unpacking").arg(shown(folder)));
    else
        LOG_WARN(kCategory, QStringLiteral("Could not remove %1, left by an interrupted unpacking: %2 stays")
                                .arg(shown(folder), shown(failed)));
}

// Why the target cannot take a new folder at all; empty when it can.
QString targetRefusal(const QFileInfo &target)
{
    if (isLink(target))
        return QStringLiteral("%1 is a link; nothing is unpacked through a link").arg(shown(target.filePath()));
    if (isPresent(target) && !target.isDir())
        return QStringLiteral("%1 is in the way: it is not a folder").arg(shown(target.filePath()));
    return {};
}

// Why the new tree cannot take the old folder's place; empty when it can. A link in the old folder
// where the new tree has an entry, or an entry of the other kind, may hold what the user keeps there.
QString conflictRefusal(const QString &fresh, const QString &old)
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
            const QString refusal = conflictRefusal(entry.path, there.filePath());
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
    case platform::RemovalObstacle::InUse:
        return QStringLiteral("%1 is in use").arg(shown(path));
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
QString removalRefusal(const QString &old)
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
            const QString inside = removalRefusal(entry.path);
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

QString carryOver(const QString &old, const QString &fresh, QMap<QString, QString> *links)
{
    const std::unique_ptr<platform::FileTree> tree = platform::createFileTree();
    return carryOver(*tree, old, fresh, QString(), links);
}

// The other folder has an entry of every name the folder has, a folder for each folder: removing
// the folder loses nothing but the content of files the other one also has. A folder that cannot be
// read whole is not covered.
bool coveredBy(const QString &folder, const QString &other)
{
    Entries entries;
    if (!readFolder(folder, &entries).isEmpty())
        return false;
    for (const Entry &entry : qAsConst(entries)) {
        const QFileInfo there(childOf(other, entry.name));
        if (!isPresent(there))
            return false;
        if (isRealFolder(entry) && (!isRealFolder(there) || !coveredBy(entry.path, there.filePath())))
            return false;
    }
    return true;
}

} // namespace

FolderReplacement::FolderReplacement(const QString &target, StepHook hook, StopCheck stopWaiting)
    : m_target(QDir::cleanPath(QFileInfo(target).absoluteFilePath()))
    , m_parent(QFileInfo(m_target).path())
    , m_name(QFileInfo(m_target).fileName())
    , m_hook(std::move(hook))
    , m_stopWaiting(std::move(stopWaiting))
{
}

FolderReplacement::~FolderReplacement()
{
    // Whatever is left of this run's staging folder; its links go, not what they point to.
    if (!m_staging.isEmpty())
        removeTree(m_staging, nullptr);
    if (m_lock)
        m_lock->unlock();
}

QString FolderReplacement::begin()
{
    if (const QString refusal = targetRefusal(QFileInfo(m_target)); !refusal.isEmpty()) {
        m_refused = true;
        return refusal;
    }
    if (!QDir().mkpath(m_parent))
        return QStringLiteral("the folder %1 cannot be created").arg(shown(m_parent));

    if (const QString problem = takeLock(); !problem.isEmpty())
        return problem;

    const QString problem = recoverInterruptedRun();
    if (!problem.isEmpty())
        return problem;

    const QDir folder(m_parent);
    for (int attempt = 0; attempt < kStagingNameAttempts; ++attempt) {
        // mkdir fails on anything already there, so a folder it makes is this run's own.
        const QString name
            = kStagingPrefix + m_name + QLatin1Char('-') + QString::number(QRandomGenerator::global()->generate(), 16);
        if (folder.mkdir(name)) {
            m_staging = folder.filePath(name);
            return {};
        }
    }
    return QStringLiteral("no folder can be made in %1").arg(shown(m_parent));
}

// The lock file names its owner, but the name proves nothing: written half (a power cut), naming
// this very process or another program that got the same id. Only the system lock a live owner
// holds on the file does: a lock file that can be removed has no owner and is taken over at once.
QString FolderReplacement::takeLock()
{
    const QString path = lockPath(m_parent, m_name);
    m_lock = std::make_unique<QLockFile>(path);
    m_lock->setStaleLockTime(0);
    QDeadlineTimer deadline(kLockWaitMs);
    bool waiting = false;
    for (;;) {
        if (m_lock->tryLock(0))
            return {};
        if (m_lock->error() != QLockFile::LockFailedError)
            return QStringLiteral("the lock %1 cannot be made").arg(shown(path));
        if (m_lock->removeStaleLockFile()) {
            LOG_INFO(kCategory, QStringLiteral("Took over %1: no running unpacking holds it").arg(shown(path)));
            continue;
        }
        if (!waiting) {
            LOG_INFO(kCategory, QStringLiteral("Waiting for another unpacking into %1 to end").arg(shown(m_target)));
            waiting = true;
        }
        if (m_stopWaiting && m_stopWaiting())
            return QStringLiteral("the wait for another unpacking into %1 ended: the program is closing").arg(shown(m_target));
        if (deadline.hasExpired())
            return QStringLiteral("another unpacking into %1 has not ended within %2 minutes")
                .arg(shown(m_target), QString::number(kLockWaitMs / 60000));
        QThread::msleep(kLockPollMs);
    }
}

// Under the lock no other run is alive, so what carries this installer's names beside the target
// was left by a run that was stopped. A set-aside folder with no target is the old folder of a
// swap stopped half way: it goes back. Anything else of ours goes.
QString FolderReplacement::recoverInterruptedRun()
{
    QString unread;
    const QStringList setAside = ownFolders(m_parent, kSetAsidePrefix, m_name, &unread);
    if (!unread.isEmpty())
        return unread;
    if (!setAside.isEmpty() && !isPresent(QFileInfo(m_target))) {
        // One run at a time, and each settles this before it sets anything aside: one folder at most.
        const QString previous = setAside.first();
        const QString problem = renamed(previous, m_target);
        if (!problem.isEmpty())
            return QStringLiteral("%1, left by an interrupted unpacking, cannot be put back to %2: %3")
                .arg(shown(previous), shown(m_target), problem);
        LOG_INFO(kCategory, QStringLiteral("Put back %1 from %2, left by an interrupted unpacking")
                                .arg(shown(m_target), shown(previous)));
    } else {
        for (const QString &previous : setAside) {
            // Something made the folder again since the swap stopped, or the swap stopped once the
            // new folder was in place. What the set-aside folder holds beyond the folder there may
            // be the user's alone: it stays until a swap carries it over.
            if (!coveredBy(previous, m_target)) {
                m_previous << previous;
                LOG_INFO(kCategory, QStringLiteral("Keeping %1, left by an interrupted unpacking: it holds entries "
                                                   "%2 lacks, which the next replacement carries over")
                                        .arg(shown(previous), shown(m_target)));
                continue;
            }
            const QString retired = childOf(m_parent, kRetiredPrefix + QFileInfo(previous).fileName().mid(kSetAsidePrefix.size()));
            const QString problem = renamed(previous, retired);
            if (!problem.isEmpty())
                return QStringLiteral("%1, left by an interrupted unpacking, cannot be cleared away: %2")
                    .arg(shown(previous), problem);
        }
    }

    const QStringList left = ownFolders(m_parent, kStagingPrefix, m_name) + ownFolders(m_parent, kRetiredPrefix, m_name);
    for (const QString &folder : left)
        removeLeftFolder(folder);
    return {};
}

QString FolderReplacement::commit()
{
    if (isPresent(QFileInfo(m_target))) {
        QString problem = conflictRefusal(m_staging, m_target);
        m_refused = !problem.isEmpty();
        if (problem.isEmpty())
            problem = mayRun(Step::CarryOver) ? carryOver(m_target, m_staging, &m_links)
                                              : QStringLiteral("the old folder's other entries were not copied");
        if (!problem.isEmpty())
            return problem;
    }
    for (const QString &previous : qAsConst(m_previous)) {
        if (const QString problem = carryOver(previous, m_staging, &m_links); !problem.isEmpty())
            return problem;
    }
    const QString problem = checkBeforeSwap();
    return problem.isEmpty() ? swap() : problem;
}

// Looked at again right before the swap: a link made or a file opened while the package unpacked.
QString FolderReplacement::checkBeforeSwap()
{
    const QFileInfo target(m_target);
    QString problem = targetRefusal(target);
    if (problem.isEmpty() && isPresent(target))
        problem = conflictRefusal(m_staging, m_target);
    m_refused = !problem.isEmpty();
    if (problem.isEmpty() && isPresent(target))
        problem = removalRefusal(m_target);
    return problem;
}

QString FolderReplacement::swap()
{
    const QString randomPart = QFileInfo(m_staging).fileName().mid(kStagingPrefix.size());
    const QString setAside = childOf(m_parent, kSetAsidePrefix + randomPart);
    const QString retired = childOf(m_parent, kRetiredPrefix + randomPart);
    const QString stopped = QStringLiteral("stopped before this step");

    const bool oldPresent = isPresent(QFileInfo(m_target));
    if (oldPresent) {
        const QString problem = mayRun(Step::SetAside) ? renamed(m_target, setAside) : stopped;
        if (!problem.isEmpty())
            return QStringLiteral("%1 cannot be set aside: %2").arg(shown(m_target), problem);
    }

    const QString problem = mayRun(Step::PutInPlace) ? renamed(m_staging, m_target) : stopped;
    if (!problem.isEmpty()) {
        const QString failure = QStringLiteral("%1 cannot be moved to %2: %3").arg(shown(m_staging), shown(m_target), problem);
        if (!oldPresent)
            return failure;
        const QString undo = renamed(setAside, m_target);
        return undo.isEmpty() ? failure
                              : failure + QStringLiteral("; %1 waits in %2 for the next unpacking to put it back (%3)")
                                              .arg(shown(m_target), shown(setAside), undo);
    }
    m_staging.clear();
    const QStringList keepingLinks = moveLinks(setAside);
    retirePrevious(keepingLinks);
    if (!oldPresent || keepingLinks.contains(setAside))
        return {};

    // The new folder is in place; the old one only has to go. What stays of it is not a failure:
    // the next run clears it away.
    QString failed;
    if (mayRun(Step::Retire) && renamed(setAside, retired).isEmpty()) {
        if (!mayRun(Step::RemoveOld) || !removeTree(retired, &failed))
            LOG_WARN(kCategory, QStringLiteral("Could not remove %1, the folder replaced: %2 stays until the next unpacking")
                                    .arg(shown(retired), shown(failed.isEmpty() ? retired : failed)));
    } else {
        LOG_WARN(kCategory, QStringLiteral("Could not clear away %1, the folder replaced, until the next unpacking")
                                .arg(shown(setAside)));
    }
    return {};
}

// The old folders' links, renamed into the new folder now that it is in place: until then they
// stay where they were, so a failed or stopped swap leaves them there. The folders a link could
// not leave are returned: they are kept as set-aside folders, and the next replacement carries
// the link over.
QStringList FolderReplacement::moveLinks(const QString &setAside)
{
    QStringList keeping;
    const bool allowed = m_links.isEmpty() || mayRun(Step::MoveLinks);
    for (auto link = m_links.cbegin(); link != m_links.cend(); ++link) {
        QString from = link.value();
        QString folder;
        if (from.startsWith(m_target + QLatin1Char('/'))) {
            from.replace(0, m_target.size(), setAside);
            folder = setAside;
        } else {
            folder = from.left(from.size() - link.key().size() - 1);
        }
        const QString to = childOf(m_target, link.key());
        const QString problem = allowed ? renamed(from, to) : QStringLiteral("stopped before this step");
        if (problem.isEmpty())
            continue;
        keeping << folder;
        LOG_WARN(kCategory, QStringLiteral("Could not move the link %1 to %2: %3; %4 stays until the next unpacking carries it over")
                                .arg(shown(from), shown(to), problem, shown(folder)));
    }
    m_links.clear();
    return keeping;
}

// The set-aside folders of an interrupted run, their entries now carried over into the new folder,
// apart from those that still hold a link.
void FolderReplacement::retirePrevious(const QStringList &keeping)
{
    for (const QString &previous : qAsConst(m_previous)) {
        if (keeping.contains(previous))
            continue;
        const QString retired = childOf(m_parent, kRetiredPrefix + QFileInfo(previous).fileName().mid(kSetAsidePrefix.size()));
        if (renamed(previous, retired).isEmpty())
            removeLeftFolder(retired);
    }
    m_previous.clear();
}

bool FolderReplacement::removeTree(const QString &path, QString *failed)
{
    const std::unique_ptr<platform::FileTree> tree = platform::createFileTree();
    return removeEntry(*tree, path, failed);
}

void FolderReplacement::removeLeftovers(const QString &target)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(target).absoluteFilePath()));
    const QString parent = info.path();
    const QString name = info.fileName();
    if (!QFileInfo(parent).isDir())
        return;
    QLockFile lock(lockPath(parent, name));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        LOG_WARN(kCategory, QStringLiteral("An unpacking into %1 is running; its folders are left alone").arg(shown(info.filePath())));
        return;
    }
    for (const QString &prefix : {kStagingPrefix, kSetAsidePrefix, kRetiredPrefix}) {
        const QStringList folders = ownFolders(parent, prefix, name);
        for (const QString &folder : folders)
            removeTree(folder, nullptr);
    }
}
