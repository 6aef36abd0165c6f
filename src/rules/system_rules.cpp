#include "rules/system_rules.h"

namespace rules {

using namespace platform;

ArchitectureDecision decideArchitecture(const MachineRecord &machine)
{
    ArchitectureDecision decision;
    if (!machine.hasIsWow64Process2) {
        decision.logLines << QStringLiteral("IsWow64Process2 not found. Assume Rx86_64 machine.");
        if (machine.processorArchitecture == ProcessorArchitectureIntel)
            decision.architecture = QStringLiteral("x86");
        else if (machine.processorArchitecture == ProcessorArchitectureAmd64)
            decision.architecture = QStringLiteral("x86_64");
        return decision;
    }

    decision.logLines << QStringLiteral("IsWow64Process2 is available. Performing detailed architecture check.");
    if (!machine.isWow64Process2Succeeded)
        return decision;

    if (machine.nativeMachine == ImageFileMachineArm64) {
        decision.logLines << (machine.processMachine == ImageFileMachineArm64
                                  ? QStringLiteral("Running natively on ARM64 machine")
                                  : QStringLiteral("Running under emulation on ARM64 machine"));
        decision.architecture = QStringLiteral("aarch64");
    } else {
        if (machine.nativeMachine == ImageFileMachineAmd64)
            decision.logLines << QStringLiteral("Running on x86_64 machine");
        decision.architecture = QStringLiteral("x86_64");
    }
    return decision;
}

QString windowsName(const WindowsVersion &version, std::uint16_t processorArchitecture)
{
    QString name;
    if (version.major == 10) {
        name = QStringLiteral("Windows %1 build %2.%3")
                   .arg(version.build >= 22000 ? QStringLiteral("11") : QStringLiteral("10"))
                   .arg(version.build)
                   .arg(version.revision);
    } else {
        name = QStringLiteral("Windows %1.%2 build %3.%4")
                   .arg(version.major)
                   .arg(version.minor)
                   .arg(version.build)
                   .arg(version.revision);
    }

    switch (processorArchitecture) {
    case ProcessorArchitectureAmd64: return name + QStringLiteral(" (x64)");
    case ProcessorArchitectureIntel: return name + QStringLiteral(" (x86)");
    case ProcessorArchitectureArm64: return name + QStringLiteral(" (ARM64)");
    default: return name;
    }
}

bool isOlderThanWindows10_1803(const WindowsVersion &version)
{
    return version.major < 10 || (version.major == 10 && version.minor == 0 && version.build < 17134);
}

} // namespace rules
