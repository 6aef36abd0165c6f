#pragma once

#include <string>

namespace platform {

// The path that names an entry itself: absolute, dot segments resolved, and without separators at
// its end (a drive's or the volume's root keeps its own). Named with a separator after it, a link
// is not found by FindFirstFileW, so its reparse tag could not be read and it would pass for the
// folder it points to.
std::wstring entryPath(const std::wstring &path);

} // namespace platform
