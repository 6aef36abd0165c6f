#pragma once

#include <string>

namespace platform {

// The path that names an entry itself: absolute, dot segments resolved, and without separators at
// its end (a drive's or the volume's root keeps its own). Named with a separator after it, a link
// is not found by FindFirstFileW, so its reparse tag could not be read and it would pass for the
// folder it points to.
std::wstring entryPath(const std::wstring &path);

// The entry's path as the file functions are given it: entryPath() in its extended-length form, so
// that an entry below a deep folder (beyond MAX_PATH) is reached like any other.
std::wstring systemPath(const std::wstring &path);

// The system's text for a Win32 error code, with its number: "Access is denied (error 5)".
std::wstring systemText(unsigned long error);

} // namespace platform
