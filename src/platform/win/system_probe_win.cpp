#include "platform/system_probe.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace platform {
namespace {

using IsWow64Process2Fn = BOOL(WINAPI *)(HANDLE, USHORT *, USHORT *);
using RtlGetVersionFn = LONG(WINAPI *)(PRTL_OSVERSIONINFOW);

// A DWORD, or a string holding a decimal number; anything else reads as 0.
std::uint32_t readUpdateBuildRevision()
{
    const wchar_t *key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    DWORD number = 0;
    DWORD size = sizeof(number);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"UBR", RRF_RT_REG_DWORD, nullptr, &number, &size)
        == ERROR_SUCCESS)
        return number;

    wchar_t text[32] = {};
    size = sizeof(text);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, L"UBR", RRF_RT_REG_SZ, nullptr, text, &size)
        != ERROR_SUCCESS)
        return 0;
    wchar_t *end = nullptr;
    const unsigned long value = std::wcstoul(text, &end, 10);
    return (end != text && *end == L'\0') ? static_cast<std::uint32_t>(value) : 0;
}

class WinSystemProbe final : public SystemProbe
{
public:
    MachineRecord probeMachine() override
    {
        MachineRecord record;
        SYSTEM_INFO info{};
        GetNativeSystemInfo(&info);
        record.processorArchitecture = info.wProcessorArchitecture;

        // Looked up at run time so the program still loads where the function does not exist.
        const auto isWow64Process2 = reinterpret_cast<IsWow64Process2Fn>(
            reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32"), "IsWow64Process2")));
        record.hasIsWow64Process2 = isWow64Process2 != nullptr;
        if (isWow64Process2) {
            USHORT processMachine = 0;
            USHORT nativeMachine = 0;
            record.isWow64Process2Succeeded
                = isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine) != FALSE;
            record.processMachine = processMachine;
            record.nativeMachine = nativeMachine;
        }
        return record;
    }

    std::optional<WindowsVersion> probeWindowsVersion() override
    {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        if (!ntdll)
            return std::nullopt;
        const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
            reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")));
        if (!rtlGetVersion)
            return std::nullopt;

        RTL_OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof(info);
        if (rtlGetVersion(&info) != 0)
            return std::nullopt;

        return WindowsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber,
                              readUpdateBuildRevision()};
    }
};

} // namespace

std::unique_ptr<SystemProbe> createSystemProbe()
{
    return std::make_unique<WinSystemProbe>();
}

} // namespace platform
