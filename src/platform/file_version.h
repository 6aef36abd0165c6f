#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <string>

namespace platform {

// A program's file version from its version resource, as "major.minor.build.revision"; empty
// when the file has none or cannot be read.
std::wstring fileVersion(const std::wstring &path);

} // namespace platform
