#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <string>

namespace platform {

// What would stop an entry from being removed right now. Looked for before a folder is replaced,
// so that a refusal names the entry and the reason while nothing has moved yet.
enum class RemovalObstacle {
    None,
    InUse,          // another program holds it open (Windows)
    ReadOnly,       // the entry itself cannot be changed
    FolderReadOnly, // the folder holding it cannot be changed
    AccessDenied,
};

// The entry itself is judged, never what a link points to.
RemovalObstacle removalObstacle(const std::wstring &path);

// Clears the read-only attribute that keeps Windows from deleting a file or folder; true when the
// entry is now free of it (always, where files carry no such attribute).
bool clearReadOnly(const std::wstring &path);

// Renames a file or folder within its volume, never over an existing entry. Empty on success,
// else the system's words for the failure.
std::wstring renameEntry(const std::wstring &from, const std::wstring &to);

} // namespace platform
