// Host stand-in for the Windows system probes. The machine comes from the host CPU; the Windows
// version is unreadable (the host counts as supported) unless KORVANE_SIMULATE_WINDOWS names one,
// e.g. "10.0.17133" or "10.0.19045.3803", so the version gate can be seen and tested here.
#include "platform/system_probe.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <sys/utsname.h>

#include <cstring>

namespace platform {
namespace {

std::uint16_t nativeMachine()
{
    utsname names{};
    if (uname(&names) != 0)
        return ImageFileMachineUnknown;
    const char *machine = names.machine;
    if (std::strcmp(machine, "x86_64") == 0)
        return ImageFileMachineAmd64;
    if (std::strcmp(machine, "aarch64") == 0 || std::strcmp(machine, "arm64") == 0)
        return ImageFileMachineArm64;
    if (machine[0] == 'i' && std::strcmp(machine + 2, "86") == 0)
        return ImageFileMachineI386;
    return ImageFileMachineUnknown;
}

constexpr std::uint16_t processMachine()
{
#if defined(Q_PROCESSOR_X86_64)
    return ImageFileMachineAmd64;
#elif defined(Q_PROCESSOR_ARM_64)
    return ImageFileMachineArm64;
#elif defined(Q_PROCESSOR_X86_32)
    return ImageFileMachineI386;
#else
    return ImageFileMachineUnknown;
#endif
}

std::uint16_t processorArchitectureOf(std::uint16_t machine)
{
    switch (machine) {
    case ImageFileMachineAmd64: return ProcessorArchitectureAmd64;
    case ImageFileMachineArm64: return ProcessorArchitectureArm64;
    case ImageFileMachineI386: return ProcessorArchitectureIntel;
    default: return 0xFFFF; // PROCESSOR_ARCHITECTURE_UNKNOWN
    }
}

std::optional<WindowsVersion> simulatedVersion()
{
    const QList<QByteArray> parts = qgetenv("KORVANE_SIMULATE_WINDOWS").split('.');
    if (parts.size() < 3 || parts.size() > 4)
        return std::nullopt;
    std::uint32_t numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toUInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return WindowsVersion{numbers[0], numbers[1], numbers[2], numbers[3]};
}

class HostSystemProbe final : public SystemProbe
{
public:
    MachineRecord probeMachine() override
    {
        MachineRecord record;
        record.nativeMachine = nativeMachine();
        record.processMachine = processMachine();
        record.processorArchitecture = processorArchitectureOf(record.nativeMachine);
        record.hasIsWow64Process2 = true;
        record.isWow64Process2Succeeded = true;
        return record;
    }

    std::optional<WindowsVersion> probeWindowsVersion() override { return simulatedVersion(); }
};

} // namespace

std::unique_ptr<SystemProbe> createSystemProbe()
{
    return std::make_unique<HostSystemProbe>();
}

} // namespace platform
