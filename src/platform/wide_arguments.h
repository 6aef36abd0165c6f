#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <string>
#include <vector>

namespace platform {

// The program's arguments as the system keeps its command line, in UTF-16 and split by the
// system's rules, the program first; empty where there is no such command line (other systems
// hand a program only its 8-bit argument vector, which is then the one to read).
std::vector<std::wstring> wideArguments();

} // namespace platform
