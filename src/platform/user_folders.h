#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <string>

namespace platform {

// The folder that holds the user's Start-menu programs (forward or native separators), or empty
// when it cannot be told. Never a folder at the file-system root.
std::wstring startMenuProgramsFolder();

// Makes the user's desktop folder when it is missing, as desktop environments do when a user
// first logs in, so the desktop shortcut has its folder. Windows always has one: nothing happens.
void ensureDesktopFolder(const std::wstring &folder);

} // namespace platform
