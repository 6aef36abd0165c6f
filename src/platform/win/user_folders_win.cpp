#include "platform/user_folders.h"

#include <windows.h>

namespace platform {

std::wstring startMenuProgramsFolder()
{
    // Read as UTF-16, so a profile folder with non-Latin letters comes through intact.
    const DWORD size = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
    if (size <= 1)
        return std::wstring();
    std::wstring appData(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", appData.data(), size);
    if (length == 0 || length >= size)
        return std::wstring();
    appData.resize(length);
    return appData + L"/Microsoft/Windows/Start Menu/Programs";
}

// The shell makes the desktop folder with the profile.
void ensureDesktopFolder(const std::wstring &)
{
}

} // namespace platform
