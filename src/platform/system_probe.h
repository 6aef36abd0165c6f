#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {

// PROCESSOR_ARCHITECTURE_* and IMAGE_FILE_MACHINE_* values, as Windows defines them.
enum ProcessorArchitecture : std::uint16_t {
    ProcessorArchitectureIntel = 0,
    ProcessorArchitectureAmd64 = 9,
    ProcessorArchitectureArm64 = 12,
};
enum ImageFileMachine : std::uint16_t {
    ImageFileMachineUnknown = 0,
    ImageFileMachineI386 = 0x014c,
    ImageFileMachineAmd64 = 0x8664,
    ImageFileMachineArm64 = 0xAA64,
};

// What GetNativeSystemInfo and IsWow64Process2 told about the machine.
struct MachineRecord {
    std::uint16_t processorArchitecture = 0;
    bool hasIsWow64Process2 = false;
    bool isWow64Process2Succeeded = false;
    std::uint16_t processMachine = ImageFileMachineUnknown;
    std::uint16_t nativeMachine = ImageFileMachineUnknown;
};

// RtlGetVersion's numbers plus the update build revision ("UBR", 0 when unreadable).
struct WindowsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    std::uint32_t revision = 0;
};

class SystemProbe
{
public:
    virtual ~SystemProbe() = default;
    virtual MachineRecord probeMachine() = 0;
    // Empty when the version cannot be read (ntdll or RtlGetVersion missing, or a failed call).
    virtual std::optional<WindowsVersion> probeWindowsVersion() = 0;
};

std::unique_ptr<SystemProbe> createSystemProbe();

} // namespace platform
