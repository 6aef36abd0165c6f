// The primary screen's probe on a thread that is not DPI-aware (as a program without a DPI manifest is
// on Windows until Qt's platform plugin declares it; Wine starts programs aware, so the case makes the
// thread unaware first): at 150 % the dots per inch of the user's setting and the work area in device
// pixels, as an aware process reads it, and the calling thread left as it was.
#include "check.h"
#include "support.h"

#include "platform/display_probe.h"

#include <windows.h>

#include <vector>

namespace {

const wchar_t *const kDesktopKey = L"Control Panel\\Desktop";
const wchar_t *const kChildWord = L"display-probe-child";
constexpr DWORD kDotsPerInch = 144;

using GetThreadDpiAwarenessContextFn = HANDLE(WINAPI *)();
using SetThreadDpiAwarenessContextFn = HANDLE(WINAPI *)(HANDLE);
using AreDpiAwarenessContextsEqualFn = BOOL(WINAPI *)(HANDLE, HANDLE);
using SetProcessDpiAwarenessContextFn = BOOL(WINAPI *)(HANDLE);
// DPI_AWARENESS_CONTEXT_UNAWARE and DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE.
const HANDLE kUnaware = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1));
const HANDLE kPerMonitorAware = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));

template <typename Function>
Function user32Function(const char *name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// Exit codes of the child: 0 when all holds, otherwise the first thing that did not.
enum ChildResult { Matches = 0, NoDisplay = 1, WrongDpi = 2, ThreadChanged = 3, WrongWorkArea = 4, Unavailable = 5 };

int probeInChild(const std::vector<std::wstring> &)
{
    const auto getThreadContext = user32Function<GetThreadDpiAwarenessContextFn>("GetThreadDpiAwarenessContext");
    const auto setThreadContext = user32Function<SetThreadDpiAwarenessContextFn>("SetThreadDpiAwarenessContext");
    const auto contextsEqual = user32Function<AreDpiAwarenessContextsEqualFn>("AreDpiAwarenessContextsEqual");
    const auto setProcessContext = user32Function<SetProcessDpiAwarenessContextFn>("SetProcessDpiAwarenessContext");
    if (!getThreadContext || !setThreadContext || !contextsEqual || !setProcessContext)
        return Unavailable;
    setThreadContext(kUnaware);

    const HANDLE before = getThreadContext();
    const auto display = platform::createDisplayProbe()->probePrimaryDisplay();
    if (!display)
        return NoDisplay;
    if (display->dotsPerInch != static_cast<int>(kDotsPerInch))
        return WrongDpi;
    if (!contextsEqual(before, getThreadContext()))
        return ThreadChanged;

    setThreadContext(kPerMonitorAware);
    setProcessContext(kPerMonitorAware);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    if (display->workAreaWidth != info.rcWork.right - info.rcWork.left
        || display->workAreaHeight != info.rcWork.bottom - info.rcWork.top)
        return WrongWorkArea;
    return Matches;
}

const int childRegistered = support::registerChildMode(kChildWord, probeInChild);

// Sets the user's LogPixels for the life of the object and puts back what was there before.
class LogPixelsOverride
{
public:
    explicit LogPixelsOverride(DWORD dotsPerInch)
    {
        DWORD size = sizeof(m_saved);
        m_hadValue = RegGetValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr,
                                  &m_saved, &size)
            == ERROR_SUCCESS;
        m_set = RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &dotsPerInch,
                                sizeof(dotsPerInch))
            == ERROR_SUCCESS;
    }
    ~LogPixelsOverride()
    {
        if (m_hadValue)
            RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &m_saved, sizeof(m_saved));
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels");
    }
    bool set() const { return m_set; }

private:
    DWORD m_saved = 0;
    bool m_hadValue = false;
    bool m_set = false;
};

} // namespace

WINE_CASE(display_probe, device_pixels_at_150_percent_in_an_unaware_process)
{
    (void)childRegistered;
    LogPixelsOverride scaling(kDotsPerInch);
    CHECK(scaling.set());
    CHECK_EQ(support::runSelf(kChildWord), int(Matches));
}
