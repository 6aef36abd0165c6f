#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

constexpr std::uint32_t kErrorCancelled = 1223; // ERROR_CANCELLED: the user declined the prompt

struct ElevatedStart {
    bool started = false;
    std::uint32_t errorCode = 0; // the system's last error when not started
    std::int64_t processId = 0;  // the child, where the platform tells it; 0 otherwise
    bool exited = false;         // the child ended within the wait
    std::uint32_t exitCode = 0;  // its exit code, when it ended
};

class Elevation
{
public:
    virtual ~Elevation() = default;
    // True only when the elevation state could be read and is set.
    virtual bool isElevated() = 0;
    // Starts program with the given command-line parameters through the system's elevation
    // prompt, then waits up to waitMs for the child to end. A child still running then is left
    // to run on.
    virtual ElevatedStart startElevated(const std::wstring &program, const std::wstring &parameters, int waitMs) = 0;
};

std::unique_ptr<Elevation> createElevation();

} // namespace platform
