#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <string>

namespace platform {

// Why the file an absolute drive-letter path names is refused as a program the firewall may be
// opened for; empty when it is a regular file with one name (no folder, no reparse point, no hard
// link sharing it) on a fixed local drive, reached through folders none of which is a reparse point
// (a link, a junction, a mount point).
std::wstring plainLocalFileProblem(const std::wstring &path);

} // namespace platform
