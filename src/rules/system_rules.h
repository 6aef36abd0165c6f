#pragma once

#include "platform/system_probe.h"

#include <QString>
#include <QStringList>

namespace rules {

struct ArchitectureDecision {
    QString architecture;  // "aarch64", "x86_64", "x86" or empty
    QStringList logLines;  // Info lines under "WinManager", in order
};

// The architecture the bootstrap service is asked for, decided from the probe's record.
ArchitectureDecision decideArchitecture(const platform::MachineRecord &machine);

// "Windows 10 build 17134.1 (x64)" and its siblings; the suffix follows the processor word alone.
QString windowsName(const platform::WindowsVersion &version, std::uint16_t processorArchitecture);

// Older than Windows 10 version 1803 (build 17134).
bool isOlderThanWindows10_1803(const platform::WindowsVersion &version);

} // namespace rules
