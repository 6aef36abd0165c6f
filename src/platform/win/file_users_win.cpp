// The Restart Manager knows which processes hold a file open: a session of its own, the one file
// registered, the list of processes read, the session ended. The process's executable name comes
// from its own image path, the Restart Manager's application name being the window title.
#include "platform/file_users.h"
#include "platform/win/file_tree_win.h"

#include <windows.h>
#include <restartmanager.h>

namespace platform {
namespace {

std::wstring executableName(DWORD processId, const wchar_t *fallback)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return fallback;
    wchar_t image[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    const bool named = QueryFullProcessImageNameW(process, 0, image, &size) != FALSE;
    CloseHandle(process);
    if (!named)
        return fallback;
    const std::wstring path(image, size);
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

} // namespace

std::vector<FileUser> programsUsing(const std::wstring &givenPath)
{
    std::vector<FileUser> users;
    DWORD session = 0;
    wchar_t key[CCH_RM_SESSION_KEY + 1] = {};
    if (RmStartSession(&session, 0, key) != ERROR_SUCCESS)
        return users;
    const std::wstring path = entryPath(givenPath);
    const wchar_t *files[] = {path.c_str()};
    UINT needed = 0;
    UINT count = 0;
    DWORD reasons = RmRebootReasonNone;
    std::vector<RM_PROCESS_INFO> processes;
    if (RmRegisterResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        // The list can grow between asking its size and reading it: asked again then.
        DWORD result = ERROR_MORE_DATA;
        for (int attempt = 0; attempt < 3 && result == ERROR_MORE_DATA; ++attempt) {
            processes.resize(needed);
            count = needed;
            result = RmGetList(session, &needed, &count, processes.empty() ? nullptr : processes.data(), &reasons);
        }
        if (result != ERROR_SUCCESS)
            count = 0;
    }
    RmEndSession(session);
    for (UINT i = 0; i < count && i < processes.size(); ++i) {
        const RM_PROCESS_INFO &process = processes[i];
        users.push_back({executableName(process.Process.dwProcessId, process.strAppName), process.Process.dwProcessId});
    }
    return users;
}

} // namespace platform
