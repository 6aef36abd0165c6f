#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <memory>
#include <optional>

namespace platform {

// The primary screen as the system scales it, in device pixels: its work area (the screen without the
// taskbar) and its dots per inch (96 is 100 %).
struct PrimaryDisplay {
    int workAreaWidth = 0;
    int workAreaHeight = 0;
    int dotsPerInch = 0;
};

class DisplayProbe
{
public:
    virtual ~DisplayProbe() = default;
    // Empty when the system does not tell (or where the host leaves the scaling to Qt).
    virtual std::optional<PrimaryDisplay> probePrimaryDisplay() = 0;
};

std::unique_ptr<DisplayProbe> createDisplayProbe();

} // namespace platform
