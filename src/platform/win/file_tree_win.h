#pragma once

#include <string>

namespace platform {

// The path that names an entry itself: absolute, dot segments resolved, and without separators at
// its end (a drive's or the volume's root keeps its own). A link named with a separator after it
// would be seen through to its target; FindFirstFileW does not even find it so.
std::wstring entryPath(const std::wstring &path);

} // namespace platform
