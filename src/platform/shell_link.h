#pragma once

// Qt-free: the Windows implementation is built with plain Win32/COM and standard types.
#include <cstddef>
#include <string>

namespace platform {

// The longest shortcut path the shell-link file name buffer (MAX_PATH with its terminator) holds.
constexpr std::size_t kMaxShortcutPathLength = 259;

// How writing a shortcut ended: saved, or the step that failed.
enum class ShellLinkResult {
    Saved,
    PathTooLong,          // refused before any COM call
    ComInitFailed,
    CreateInstanceFailed,
    SetPathFailed,
    PersistFileFailed,
    SaveFailed,
};

// Writes a shortcut file at shortcutPath that starts targetPath in workingFolder. All are used
// as given.
ShellLinkResult createShellLink(const std::wstring &shortcutPath, const std::wstring &targetPath,
                                const std::wstring &workingFolder);

} // namespace platform
