#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace platform {
class FileLock;
}

// Runs on one folder take turns through a lock file beside it. Taking the lock is one step: the
// file stays for good (it is never removed, so every run locks the same file) and the system lock
// on it is taken or not, with nothing between making the file and locking it that another run
// could mistake for an abandoned lock. A killed holder's lock ends with its process.
class FolderLock
{
public:
    // Asked while another run holds the lock; true ends the wait (the program is closing).
    using StopCheck = std::function<bool()>;

    // The lock file for the folder, beside it: ".<name>.lock".
    explicit FolderLock(const QString &folder);
    // Lets the lock go; the file stays.
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Takes the lock, waiting while another live run holds it. Empty on success, else why not.
    QString take(const StopCheck &stopWaiting);
    // One attempt without waiting: true when this run now holds the lock.
    bool tryTake();
    // The last failure was a refusal: something in the way that is not this run's to change.
    bool refused() const { return m_refused; }

    QString path() const { return m_path; }

    // A line for whoever holds the lock next (what this run is about to do), kept in the lock file.
    // False when it cannot be kept (another user's lock file, which this run may only read).
    bool writeNote(const QString &note);
    QString note() const;

private:
    QString m_folder;
    QString m_path;
    std::unique_ptr<platform::FileLock> m_lock;
    bool m_held = false;
    bool m_refused = false;
};
