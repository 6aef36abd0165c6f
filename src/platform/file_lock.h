#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <memory>
#include <string>

namespace platform {

// An exclusive lock on a file that stays where it is: it is never removed, so every run that opens
// it meets the same file, and the system lets one handle hold the lock at a time. The lock ends
// with the handle: when its holder lets it go, exits or is killed.
class FileLock
{
public:
    enum class Attempt {
        Taken,    // this handle holds the lock
        Held,     // another live holder has it
        NotAFile, // the path names a link, a folder, a pipe, a device or a socket
        Failed,   // the file cannot be made or opened, or its folder is not this user's to change
    };

    virtual ~FileLock() = default;
    // One attempt that never waits: opens the file (made when missing, never through a link, never
    // blocking on what it is) and locks it at once. On Failed, *error holds the system's words.
    virtual Attempt tryLock(std::wstring *error) = 0;
    // The holder's note for whoever holds the lock next, kept in the file itself; read and written
    // only while the lock is held. False when it cannot be read, or written whole.
    virtual bool readNote(std::string *note) = 0;
    virtual bool writeNote(const std::string &note) = 0;
};

std::unique_ptr<FileLock> createFileLock(const std::wstring &path);

} // namespace platform
