#pragma once

// Qt-free: used by the Windows implementations of the folder operations.
#include <string>

namespace rules {

// The extended-length form of an absolute Windows path, which the file functions take beyond
// MAX_PATH (260 characters): "C:\a" becomes "\\?\C:\a", "\\server\share\a" becomes
// "\\?\UNC\server\share\a", and "/" becomes "\" (that form is passed to the file system as it is).
// A path already in a device form ("\\?\", "\\.\"), a relative one, or one with "." or ".."
// segments (which that form would not resolve) is returned unchanged.
std::wstring extendedLengthPath(const std::wstring &path);

} // namespace rules
