#include "folder_replacement.h"

#include "folder_contents.h"
#include "logger.h"
#include "platform/file_tree.h"
#include "rules/paths.h"
#include "swap_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QDateTime>
#include <QRandomGenerator>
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
// The note a run leaves in the lock file right before it sets the old folder aside.
const QString kSettingAsideNote = QStringLiteral("setting aside ");

bool isLink(const QFileInfo &entry)
{
    return entry.isSymbolicLink() || entry.isJunction();
}

// Something is there, a dangling link included.
bool isPresent(const QFileInfo &entry)
{
    return entry.exists() || isLink(entry);
}

QString shown(const QString &path)
{
    return rules::toNativeSeparators(QDir::cleanPath(path));
}

QString childOf(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

// A name this installer gives one of its folders beside the target: prefix, target name, random hex.
QRegularExpression ownFolderName(const QString &prefix, const QString &name)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(prefix + name + QLatin1Char('-')) + QStringLiteral("([0-9a-f]{1,8})")));
}

// The real folders beside the target that carry one of this installer's names of that kind; a
// link of such a name is not ours and is left alone, as is what it points to. The folder beside
// the target is the installation folder, which the installer's own copy step and other programs
// change while it is read: an entry gone before its kind is known is none of these.
QStringList ownFolders(const QString &parent, const QString &prefix, const QString &name, QString *problem = nullptr)
{
    const QRegularExpression pattern = ownFolderName(prefix, name);
    QStringList folders;
    std::vector<platform::DirectoryEntry> listed;
    std::wstring error;
    const std::unique_ptr<platform::FileTree> tree = platform::createFileTree();
    const bool read = tree->listRemainingEntries(parent.toStdWString(), &listed, &error);
    if (problem)
        *problem = read ? QString()
                        : QStringLiteral("%1 cannot be read: %2").arg(shown(parent), QString::fromStdWString(error));
    for (const platform::DirectoryEntry &entry : listed) {
        const QString entryName = QString::fromStdWString(entry.name);
        if (entry.kind == platform::EntryKind::Directory && pattern.match(entryName).hasMatch())
            folders << childOf(parent, entryName);
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

// Every rename of the swap, tried again while another program holds an entry for a moment.
QString renamed(const QString &from, const QString &to)
{
    return SwapOperations().rename(from, to);
}


// Removes what an interrupted run left, saying so in the log.
void removeLeftFolder(const QString &folder)
{
    QString failed;
    if (FolderContents::removeTree(folder, &failed))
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


// The set-aside folder to put back when several wait beside a missing target: the one the last
// swap noted in the lock file right before it set the folder aside, as that is the newest state
// of the folder. Without such a note (a run of an earlier version, or one that could not write
// the note), the one changed last.
QString newestOf(const QStringList &setAside, const QString &noted)
{
    if (setAside.contains(noted))
        return noted;
    QString newest;
    QDateTime newestTime;
    for (const QString &folder : setAside) {
        const QDateTime changed = QFileInfo(folder).lastModified();
        if (newest.isEmpty() || changed > newestTime) {
            newest = folder;
            newestTime = changed;
        }
    }
    return newest;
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
        FolderContents::removeTree(m_staging, nullptr);
    m_lock.reset();
}

QString FolderReplacement::begin()
{
    if (const QString refusal = targetRefusal(QFileInfo(m_target)); !refusal.isEmpty()) {
        m_refused = true;
        return refusal;
    }
    if (!QDir().mkpath(m_parent))
        return QStringLiteral("the folder %1 cannot be created").arg(shown(m_parent));

    m_lock = std::make_unique<FolderLock>(m_target);
    if (const QString problem = m_lock->take(m_stopWaiting); !problem.isEmpty()) {
        m_refused = m_lock->refused();
        return problem;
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
// swap stopped half way: the newest goes back. Every other set-aside folder is an older state of
// the folder: it stays until a swap has carried over what it holds beyond the folder, unless the
// folder holds all of it already. Anything else of ours goes.
QString FolderReplacement::recoverInterruptedRun()
{
    QString unread;
    QStringList setAside = ownFolders(m_parent, kSetAsidePrefix, m_name, &unread);
    if (!unread.isEmpty())
        return unread;
    if (const QString problem = putBackNewest(&setAside); !problem.isEmpty())
        return problem;
    for (const QString &previous : qAsConst(setAside)) {
        if (!FolderContents::coveredBy(previous, m_target)) {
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

    const QStringList left = ownFolders(m_parent, kStagingPrefix, m_name) + ownFolders(m_parent, kRetiredPrefix, m_name);
    for (const QString &folder : left)
        removeLeftFolder(folder);
    return {};
}

// With no target, the newest set-aside folder is the folder as it was last: it goes back, and
// leaves the list.
QString FolderReplacement::putBackNewest(QStringList *setAside)
{
    if (setAside->isEmpty() || isPresent(QFileInfo(m_target)))
        return {};
    const QString note = m_lock->note();
    const QString noted = note.startsWith(kSettingAsideNote) ? childOf(m_parent, note.mid(kSettingAsideNote.size())) : QString();
    const QString previous = newestOf(*setAside, noted);
    const QString problem = renamed(previous, m_target);
    if (!problem.isEmpty())
        return QStringLiteral("%1, left by an interrupted unpacking, cannot be put back to %2: %3")
            .arg(shown(previous), shown(m_target), problem);
    LOG_INFO(kCategory, QStringLiteral("Put back %1 from %2, left by an interrupted unpacking")
                            .arg(shown(m_target), shown(previous)));
    setAside->removeAll(previous);
    return {};
}

QString FolderReplacement::commit()
{
    if (isPresent(QFileInfo(m_target))) {
        QString problem = FolderContents::conflictRefusal(m_staging, m_target);
        m_refused = !problem.isEmpty();
        if (problem.isEmpty())
            problem = mayRun(Step::CarryOver) ? FolderContents::carryOver(m_target, m_staging, &m_links)
                                              : QStringLiteral("the old folder's other entries were not copied");
        if (!problem.isEmpty())
            return problem;
    }
    for (const QString &previous : qAsConst(m_previous)) {
        if (const QString problem = FolderContents::carryOver(previous, m_staging, &m_links); !problem.isEmpty())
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
        problem = FolderContents::conflictRefusal(m_staging, m_target);
    m_refused = !problem.isEmpty();
    if (problem.isEmpty() && isPresent(target))
        problem = FolderContents::removalRefusal(m_target);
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
        // Should this run stop before the new folder is in place, the next one knows which of the
        // set-aside folders is the newest.
        if (!m_lock->writeNote(kSettingAsideNote + QFileInfo(setAside).fileName()))
            LOG_WARN(kCategory, QStringLiteral("Could not note in the lock file that %1 is set aside as %2")
                                    .arg(shown(m_target), shown(setAside)));
        const QString problem = mayRun(Step::SetAside) ? renamed(m_target, setAside) : stopped;
        if (!problem.isEmpty()) {
            // Still refused after the retries: a program holding a file of the old runtime (the
            // game's own Java still running) is named, when one does.
            const QString held = problem == stopped ? QString() : FolderContents::removalRefusal(m_target);
            return held.isEmpty() ? QStringLiteral("%1 cannot be set aside: %2").arg(shown(m_target), problem) : held;
        }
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
        if (!mayRun(Step::RemoveOld) || !FolderContents::removeTree(retired, &failed))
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

void FolderReplacement::removeLeftovers(const QString &target)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(target).absoluteFilePath()));
    const QString parent = info.path();
    const QString name = info.fileName();
    if (!QFileInfo(parent).isDir())
        return;
    QString lockFile;
    {
        FolderLock lock(info.filePath());
        if (!lock.tryTake()) {
            LOG_WARN(kCategory, QStringLiteral("An unpacking into %1 is running; its folders are left alone").arg(shown(info.filePath())));
            return;
        }
        lockFile = lock.path();
        for (const QString &prefix : {kStagingPrefix, kSetAsidePrefix, kRetiredPrefix}) {
            const QStringList folders = ownFolders(parent, prefix, name);
            for (const QString &folder : folders)
                FolderContents::removeTree(folder, nullptr);
        }
    }
    // The installation goes as a whole, and its lock file with it: the one time that file is removed.
    const std::unique_ptr<platform::FileTree> tree = platform::createFileTree();
    if (tree->kindOf(lockFile.toStdWString()) == platform::EntryKind::File)
        tree->removeFile(lockFile.toStdWString());
}
