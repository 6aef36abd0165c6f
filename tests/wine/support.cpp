/*
 * Supplies what cases need around the code they check: child processes of this program, temporary
 * folders, the expected Windows version and the COM state of a thread. A case starts a child with
 * runSelf; in the child, main calls runChildMode before it reads its own options, and the
 * handler's result travels back as the exit code. Handlers must therefore be registered before
 * main runs.
 */
#include "support.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace support {

ExpectedWindows &expectedWindows()
{
    static ExpectedWindows expected;
    return expected;
}

std::wstring ownPath()
{
    std::vector<wchar_t> buffer(32768);
    // The returned length leaves out the terminator; on failure it is 0 and the path is empty.
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::wstring(buffer.data(), length);
}

int runSelf(const std::wstring &arguments)
{
    // CreateProcessW may write to the command line, so it needs a buffer of its own. Only the
    // program path is quoted here; the caller quotes arguments that contain blanks.
    std::wstring commandLine = L"\"" + ownPath() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    return waitForExitCode(process);
}

// Waits without a time limit, and the handles are invalid afterwards. Codes above the int range
// turn negative: 0xC0000005 comes back as -1073741819.
int waitForExitCode(PROCESS_INFORMATION &process)
{
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}

TemporaryFolder::TemporaryFolder()
{
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, base);
    static unsigned counter = 0;
    // GetTempPathW ends its result with a backslash. The process id keeps parallel runs apart and
    // the counter the folders of one run: the second folder of process 1234 ends in "1234-2".
    m_path = std::wstring(base) + L"korvane-wine-" + std::to_wstring(GetCurrentProcessId()) + L"-"
        + std::to_wstring(++counter);
    CreateDirectoryW(m_path.c_str(), nullptr);
}

TemporaryFolder::~TemporaryFolder()
{
    // SHFileOperation wants a list ending in two terminators.
    std::wstring from = m_path;
    // c_str() supplies the second terminator.
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // Without this flag a prompt or error box could halt an unattended run.
    operation.fFlags = FOF_NO_UI;
    SHFileOperationW(&operation);
}

// Also true for a folder.
bool fileExists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace support

namespace support {
namespace {

struct ChildModeEntry {
    std::wstring word;
    ChildMode mode;
};

std::vector<ChildModeEntry> &childModes()
{
    // A local static, so that registration during static initialisation finds the list already
    // built.
    static std::vector<ChildModeEntry> modes;
    return modes;
}

} // namespace

int registerChildMode(const wchar_t *word, ChildMode mode)
{
    childModes().push_back({word, mode});
    return static_cast<int>(childModes().size());
}

bool runChildMode(const std::vector<std::wstring> &arguments, int &exitCode)
{
    // The order of the arguments decides, not that of registration. The handler receives the whole
    // list, program path included.
    for (const std::wstring &argument : arguments) {
        for (const ChildModeEntry &entry : childModes()) {
            if (argument == entry.word) {
                exitCode = entry.mode(arguments);
                return true;
            }
        }
    }
    return false;
}

} // namespace support

#include <objbase.h>

namespace support {

ComState comState()
{
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    // The qualifier is required by the call but not used, so a thread that is only implicitly in
    // the multi-threaded apartment counts as MultiThreaded.
    const HRESULT result = CoGetApartmentType(&type, &qualifier);
    if (result == CO_E_NOTINITIALIZED)
        return ComState::NotInitialised;
    if (FAILED(result))
        return ComState::Unknown;
    if (type == APTTYPE_STA || type == APTTYPE_MAINSTA)
        return ComState::SingleThreaded;
    if (type == APTTYPE_MTA)
        return ComState::MultiThreaded;
    return ComState::Unknown;
}

std::string describe(ComState state)
{
    // Indexed by the enum's value, so the names must keep the order of ComState.
    const char *const names[] = {"not initialised", "single-threaded", "multi-threaded", "unknown"};
    return names[static_cast<int>(state)];
}

} // namespace support
