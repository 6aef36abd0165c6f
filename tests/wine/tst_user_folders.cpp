// The Start-menu folder from the environment, read as UTF-16, and the proxy-settings programs,
// whose first one Wine can start.
#include "check.h"

#include "platform/proxy_settings.h"
#include "platform/user_folders.h"

#include <windows.h>

namespace {

// Sets APPDATA for the life of the object and puts the old value back.
class AppDataOverride
{
public:
    explicit AppDataOverride(const wchar_t *value)
    {
        wchar_t saved[32768] = {};
        m_hadValue = GetEnvironmentVariableW(L"APPDATA", saved, 32768) > 0;
        m_saved = saved;
        SetEnvironmentVariableW(L"APPDATA", value);
    }
    ~AppDataOverride() { SetEnvironmentVariableW(L"APPDATA", m_hadValue ? m_saved.c_str() : nullptr); }

private:
    bool m_hadValue = false;
    std::wstring m_saved;
};

} // namespace

WINE_CASE(user_folders, start_menu_below_appdata)
{
    // Wine's own profile first, then a profile folder named in Cyrillic letters.
    wchar_t appData[MAX_PATH] = {};
    CHECK(GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH) > 0);
    CHECK_EQ(platform::startMenuProgramsFolder(), std::wstring(appData) + L"/Microsoft/Windows/Start Menu/Programs");

    const std::wstring cyrillic = L"C:\\Users\\\u0418\u0432\u0430\u043d\\AppData\\Roaming";
    {
        AppDataOverride override(cyrillic.c_str());
        CHECK_EQ(platform::startMenuProgramsFolder(), cyrillic + L"/Microsoft/Windows/Start Menu/Programs");
    }
    {
        AppDataOverride override(nullptr);
        CHECK_EQ(platform::startMenuProgramsFolder(), std::wstring());
    }
}

WINE_CASE(proxy_settings, first_program_starts)
{
    const platform::ProxySettingsPrograms programs = platform::proxySettingsPrograms();
    CHECK_EQ(programs.settingsPage.program, std::wstring(L"cmd"));
    std::wstring commandLine = programs.settingsPage.program;
    for (const std::wstring &argument : programs.settingsPage.arguments)
        commandLine += L" " + argument;
    CHECK_EQ(commandLine, std::wstring(L"cmd /c start ms-settings:network-proxy"));

    // Found through the search path as the installer's detached start finds it. Wine has no
    // Settings page; that "start" then fails inside cmd does not matter to the choice.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    CHECK(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                         &startup, &process));
    // Bounded: with a display, Wine may answer the unknown page with a box nobody closes.
    if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0)
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    CHECK_EQ(programs.fallback.program, std::wstring(L"rundll32.exe"));
    CHECK(programs.fallback.arguments.size() == 2);
    CHECK_EQ(programs.fallback.arguments[1], std::wstring(L"inetcpl.cpl,,4"));
}
