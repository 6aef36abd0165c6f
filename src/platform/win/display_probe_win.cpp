#include "platform/display_probe.h"

#include <windows.h>

namespace platform {
namespace {

using SetThreadDpiAwarenessContextFn = HANDLE(WINAPI *)(HANDLE);
using GetDpiForMonitorFn = HRESULT(WINAPI *)(HMONITOR, int, UINT *, UINT *);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE and MDT_EFFECTIVE_DPI, as Windows defines them.
const HANDLE kPerMonitorAware = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
constexpr int kEffectiveDpi = 0;

// Until Qt's platform plugin declares the process DPI-aware, Windows hands an unaware caller a work
// area divided by the scale and 96 dpi; the calling thread is made per-monitor aware while it asks,
// so both come in device pixels as the window will be drawn.
class PerMonitorAwareScope
{
public:
    PerMonitorAwareScope()
    {
        m_set = reinterpret_cast<SetThreadDpiAwarenessContextFn>(reinterpret_cast<void *>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
        if (m_set)
            m_previous = m_set(kPerMonitorAware);
    }
    ~PerMonitorAwareScope()
    {
        if (m_previous)
            m_set(m_previous);
    }
    bool active() const { return m_previous != nullptr; }

private:
    SetThreadDpiAwarenessContextFn m_set = nullptr;
    HANDLE m_previous = nullptr;
};

// The monitor's effective DPI (what Qt scales by), or the system's where shcore has no answer.
int dotsPerInchOf(HMONITOR monitor)
{
    if (const HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        const auto getDpiForMonitor = reinterpret_cast<GetDpiForMonitorFn>(
            reinterpret_cast<void *>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT x = 0;
        UINT y = 0;
        const bool known = getDpiForMonitor && SUCCEEDED(getDpiForMonitor(monitor, kEffectiveDpi, &x, &y));
        FreeLibrary(shcore);
        if (known && y > 0)
            return static_cast<int>(y);
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen)
        ReleaseDC(nullptr, screen);
    return dpi;
}

class WinDisplayProbe final : public DisplayProbe
{
public:
    std::optional<PrimaryDisplay> probePrimaryDisplay() override
    {
        const PerMonitorAwareScope aware;
        if (!aware.active())
            return std::nullopt;
        const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (!monitor || !GetMonitorInfoW(monitor, &info))
            return std::nullopt;
        const int dpi = dotsPerInchOf(monitor);
        if (dpi <= 0)
            return std::nullopt;
        return PrimaryDisplay{info.rcWork.right - info.rcWork.left, info.rcWork.bottom - info.rcWork.top, dpi};
    }
};

} // namespace

std::unique_ptr<DisplayProbe> createDisplayProbe()
{
    return std::make_unique<WinDisplayProbe>();
}

} // namespace platform
