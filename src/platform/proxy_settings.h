#pragma once

// Qt-free: the Windows implementation is built with standard types only.
#include <string>
#include <vector>

namespace platform {

struct ProgramCommand {
    std::wstring program;
    std::vector<std::wstring> arguments;
};

// The system's proxy settings: the program to start first, and the one started only when the
// first cannot be started at all.
struct ProxySettingsPrograms {
    ProgramCommand settingsPage;
    ProgramCommand fallback;
};

ProxySettingsPrograms proxySettingsPrograms();

} // namespace platform
