#include "platform/elevation.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {
namespace {

class WinElevation final : public Elevation
{
public:
    bool isElevated() override
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;
        TOKEN_ELEVATION elevation{};
        DWORD size = sizeof(elevation);
        const bool read = GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) != FALSE;
        CloseHandle(token);
        return read && elevation.TokenIsElevated != 0;
    }

    ElevatedStart startElevated(const std::wstring &program, const std::wstring &parameters, int waitMs) override
    {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
        info.lpVerb = L"runas";
        info.lpFile = program.c_str();
        info.lpParameters = parameters.c_str();
        info.nShow = SW_SHOWNORMAL;

        ElevatedStart result;
        result.started = ShellExecuteExW(&info) != FALSE;
        if (!result.started) {
            result.errorCode = GetLastError();
            return result;
        }
        if (info.hProcess) {
            result.processId = GetProcessId(info.hProcess);
            DWORD exitCode = 0;
            if (WaitForSingleObject(info.hProcess, static_cast<DWORD>(waitMs)) == WAIT_OBJECT_0
                && GetExitCodeProcess(info.hProcess, &exitCode)) {
                result.exited = true;
                result.exitCode = exitCode;
            }
            CloseHandle(info.hProcess);
        }
        return result;
    }
};

} // namespace

std::unique_ptr<Elevation> createElevation()
{
    return std::make_unique<WinElevation>();
}

} // namespace platform
