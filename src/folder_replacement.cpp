#include "folder_replacement.h"

#include "logger.h"
#include "platform/entry_removal.h"
#include "platform/file_tree.h"
#include "rules/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <filesystem>
#include <system_error>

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

// Every entry, hidden and system ones included, in name order so that a refusal names the same
// entry each time.
QFileInfoList entriesOf(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System,
                                      QDir::Name);
}

QString shown(const QString &path)
{
    return rules::toNativeSeparators(QDir::cleanPath(path));
}

QString childOf(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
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
QStringList ownFolders(const QString &parent, const QString &prefix, const QString &name)
{
    const QRegularExpression pattern = ownFolderName(prefix, name);
    QStringList folders;
    const QFileInfoList entries = entriesOf(parent);
    for (const QFileInfo &entry : entries) {
        if (isRealFolder(entry) && pattern.match(entry.fileName()).hasMatch())
            folders << entry.filePath();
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
        const QFileInfoList entries = entriesOf(path);
        for (const QFileInfo &child : entries) {
            if (!removeEntry(tree, child.filePath(), failed))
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

// Removes a tree without following any link in it, clearing the read-only attribute that would
// stop Windows. The first entry that stays is named in *failed.
bool removeTree(const QString &path, QString *failed)
{
    const std::unique_ptr<platform::FileTree> tree = platform::createFileTree();
    return removeEntry(*tree, path, failed);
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
    const QFileInfoList entries = entriesOf(fresh);
    for (const QFileInfo &entry : entries) {
        const QFileInfo there(childOf(old, entry.fileName()));
        if (!isPresent(there))
            continue;
        if (isLink(there))
            return QStringLiteral("%1 is a link; nothing is unpacked through a link").arg(shown(there.filePath()));
        if (isRealFolder(entry) != there.isDir())
            return isRealFolder(entry)
                       ? QStringLiteral("%1: a file is in the way of the package's folder").arg(shown(there.filePath()))
                       : QStringLiteral("%1: a folder is in the way of the package's file").arg(shown(there.filePath()));
        if (isRealFolder(entry)) {
            const QString refusal = conflictRefusal(entry.filePath(), there.filePath());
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
    const QFileInfoList entries = entriesOf(old);
    for (const QFileInfo &entry : entries) {
        const QString problem = obstacleText(entry.filePath(), platform::removalObstacle(entry.filePath().toStdWString()));
        if (!problem.isEmpty())
            return problem;
        if (isRealFolder(entry)) {
            const QString inside = removalRefusal(entry.filePath());
            if (!inside.isEmpty())
                return inside;
        }
    }
    return {};
}

std::filesystem::path fileSystemPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString copyLink(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::copy_symlink(fileSystemPath(from), fileSystemPath(to), error);
    return error ? QString::fromLocal8Bit(error.message().c_str()) : QString();
}

// Copies what the old folder holds beyond the new tree into it, so that the swap keeps it: the
// entries the new tree lacks, whole, and inside folders both have, the same again. Links are
// copied as links.
QString carryOver(const QString &old, const QString &fresh)
{
    const QFileInfoList entries = entriesOf(old);
    for (const QFileInfo &entry : entries) {
        const QString target = childOf(fresh, entry.fileName());
        const QFileInfo there(target);
        if (isPresent(there)) {
            // The package's own entry takes the place of the old one; inside folders both have, go on.
            const QString inside = isRealFolder(entry) && isRealFolder(there) ? carryOver(entry.filePath(), target) : QString();
            if (!inside.isEmpty())
                return inside;
            continue;
        }
        QString why;
        if (isLink(entry)) {
            why = copyLink(entry.filePath(), target);
        } else if (entry.isDir()) {
            if (!QDir().mkdir(target))
                why = QStringLiteral("its folder cannot be made");
            else if (const QString inside = carryOver(entry.filePath(), target); !inside.isEmpty())
                return inside;
        } else {
            QFile file(entry.filePath());
            if (!file.copy(target))
                why = file.errorString();
        }
        if (!why.isEmpty())
            return QStringLiteral("%1 cannot be kept in the new folder: %2").arg(shown(entry.filePath()), why);
    }
    return {};
}

} // namespace

FolderReplacement::FolderReplacement(const QString &target, StepHook hook)
    : m_target(QDir::cleanPath(QFileInfo(target).absoluteFilePath()))
    , m_parent(QFileInfo(m_target).path())
    , m_name(QFileInfo(m_target).fileName())
    , m_hook(std::move(hook))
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

    m_lock = std::make_unique<QLockFile>(lockPath(m_parent, m_name));
    // Only a lock whose process has ended is stale, however long an unpacking takes.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            LOG_INFO(kCategory, QStringLiteral("Waiting for another unpacking into %1 to end").arg(shown(m_target)));
            m_lock->tryLock(kLockWaitMs);
        }
        if (m_lock->error() == QLockFile::LockFailedError)
            return QStringLiteral("another unpacking into %1 has not ended within %2 minutes")
                .arg(shown(m_target), QString::number(kLockWaitMs / 60000));
        if (m_lock->error() != QLockFile::NoError)
            return QStringLiteral("the lock %1 cannot be made").arg(shown(lockPath(m_parent, m_name)));
    }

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

// Under the lock no other run is alive, so what carries this installer's names beside the target
// was left by a run that was stopped. A set-aside folder with no target is the old folder of a
// swap stopped half way: it goes back. Anything else of ours goes.
QString FolderReplacement::recoverInterruptedRun()
{
    const QStringList setAside = ownFolders(m_parent, kSetAsidePrefix, m_name);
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
            problem = mayRun(Step::CarryOver) ? carryOver(m_target, m_staging)
                                              : QStringLiteral("the old folder's other entries were not copied");
        if (!problem.isEmpty())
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
    if (!oldPresent)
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
