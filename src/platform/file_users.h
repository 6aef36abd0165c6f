#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <string>
#include <vector>

namespace platform {

// A running program that holds a file open.
struct FileUser {
    std::wstring program; // its executable's name, "java.exe"
    unsigned long processId = 0;
};

// The programs holding the file open, as far as the system can tell (Windows' Restart Manager);
// none where it cannot.
std::vector<FileUser> programsUsing(const std::wstring &path);

} // namespace platform
