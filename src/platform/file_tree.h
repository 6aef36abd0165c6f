#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What a path names, without following a link at its end. A symbolic link or a junction is a
// Link whatever it points to (or whether it points anywhere).
// Other is anything else: a named pipe, a device, a socket.
enum class EntryKind { Missing, File, Directory, Link, Other };

struct DirectoryEntry {
    std::wstring name;
    EntryKind kind = EntryKind::Missing;
};

// Why the last rename or removal through a tree failed, as far as trying again goes: another
// program (a virus scanner looking at a new file) may hold an entry for a moment.
enum class OperationFailure { None, SharingViolation, LockViolation, AccessDenied, Other };

// The few file-system operations a folder wipe and a folder swap need. Nothing here ever follows a link.
class FileTree
{
public:
    virtual ~FileTree() = default;
    // Separators after the path change nothing: it still names the entry itself.
    virtual EntryKind kindOf(const std::wstring &path) = 0;
    // Entries other than "." and "..", without hidden and system ones, in the order the file
    // system gives them. An unreadable folder lists nothing.
    virtual std::vector<DirectoryEntry> listVisibleEntries(const std::wstring &directory) = 0;
    // Every entry other than "." and "..", hidden and system ones included, each with its kind.
    // False with the system's words in *error when the folder cannot be read to its end: it cannot
    // be opened (a link there is not followed), reading it fails, or an entry vanishes before its
    // kind is known. A caller that acts on the entries never takes a short list for the whole.
    virtual bool listEntries(const std::wstring &directory, std::vector<DirectoryEntry> *entries,
                             std::wstring *error) = 0;
    // The same for a folder that others change while it is read (the installation folder, where
    // the installer's own copy step and other programs make and remove files): an entry that
    // vanishes before its kind is known is left out, as if it had gone a moment sooner. Only for
    // a caller that acts on a few names of its own there.
    virtual bool listRemainingEntries(const std::wstring &directory, std::vector<DirectoryEntry> *entries,
                                      std::wstring *error) = 0;
    virtual bool removeFile(const std::wstring &path) = 0;
    // Removes the link itself; its target is left alone.
    virtual bool removeLink(const std::wstring &path) = 0;
    // Fails on a folder that still holds anything, hidden entries included.
    virtual bool removeEmptyDirectory(const std::wstring &path) = 0;
    // Renames a file or folder within its volume, never over an existing entry. Empty on success,
    // else the system's words for the failure.
    virtual std::wstring rename(const std::wstring &from, const std::wstring &to) = 0;
    // Why the last rename or removal failed.
    virtual OperationFailure lastFailure() const = 0;
};

std::unique_ptr<FileTree> createFileTree();

} // namespace platform
