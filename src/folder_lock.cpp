/*
 * Takes turns on a folder by polling a system lock on a file beside it. The constructor settles
 * the lock path; take() then retries until it gets the lock or has a reason to give up, while
 * tryTake() asks once. Both record success in m_held, and the note methods do nothing useful until
 * it is set.
 */
#include "folder_lock.h"

#include "logger.h"
#include "platform/file_lock.h"
#include "rules/paths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {

const char *const kCategory = "ZipHandler";
// Another run on the same folder unpacks and swaps a package of some thousand files in seconds;
// one that holds the lock far longer has stopped answering.
const int kLockWaitMs = 5 * 60 * 1000;
const unsigned long kLockPollMs = 100;

QString shown(const QString &path)
{
    return rules::toNativeSeparators(QDir::cleanPath(path));
}

} // namespace

// For "/opt/app/runtime" the lock is "/opt/app/.runtime.lock". A trailing slash would leave
// fileName() empty, so pass the path without one. m_lock is built from m_path, so m_path must stay
// declared before it.
FolderLock::FolderLock(const QString &folder)
    : m_folder(folder)
    , m_path(QFileInfo(folder).path() + QStringLiteral("/.") + QFileInfo(folder).fileName() + QStringLiteral(".lock"))
    , m_lock(platform::createFileLock(m_path.toStdWString()))
{
}

// Defined here because the header only forward-declares FileLock, and unique_ptr needs the whole
// type to delete it.
FolderLock::~FolderLock() = default;

QString FolderLock::take(const StopCheck &stopWaiting)
{
    const QDeadlineTimer deadline(kLockWaitMs);
    bool waiting = false;
    for (;;) {
        std::wstring error;
        switch (m_lock->tryLock(&error)) {
        case platform::FileLock::Attempt::Taken:
            m_held = true;
            return {};
        case platform::FileLock::Attempt::NotAFile:
            m_refused = true;
            return QStringLiteral("%1 is not a file (a link, a folder, a pipe, a device or a socket); move it out of "
                                  "the folder to let the runtime be replaced")
                .arg(shown(m_path));
        case platform::FileLock::Attempt::Failed:
            return QStringLiteral("the lock %1 cannot be made: %2").arg(shown(m_path), QString::fromStdWString(error));
        case platform::FileLock::Attempt::Held:
            break;
        }
        // Logged once per wait, not on each of the up to some 3000 polls.
        if (!waiting) {
            LOG_INFO(kCategory, QStringLiteral("Waiting for another unpacking into %1 to end").arg(shown(m_folder)));
            waiting = true;
        }
        // Asked after every failed attempt, so closing is noticed within about one poll interval;
        // an empty callback is skipped.
        if (stopWaiting && stopWaiting())
            return QStringLiteral("the wait for another unpacking into %1 ended: the program is closing").arg(shown(m_folder));
        if (deadline.hasExpired())
            return QStringLiteral("another unpacking into %1 has not ended within %2 minutes")
                .arg(shown(m_folder), QString::number(kLockWaitMs / 60000));
        QThread::msleep(kLockPollMs);
    }
}

bool FolderLock::tryTake()
{
    std::wstring error;
    m_held = m_lock->tryLock(&error) == platform::FileLock::Attempt::Taken;
    return m_held;
}

bool FolderLock::writeNote(const QString &note)
{
    return m_held && m_lock->writeNote(note.toStdString() + '\n');
}

QString FolderLock::note() const
{
    std::string text;
    if (!m_held || !m_lock->readNote(&text))
        return {};
    // Drops the newline writeNote() adds and whatever follows it.
    return QString::fromStdString(text).section(QLatin1Char('\n'), 0, 0);
}
