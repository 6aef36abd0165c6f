// The elevation seam under Wine: the token query, in this process and in a child started with the
// token's non-elevated counterpart, and the start through ShellExecuteExW with "runas", whose child
// reports how it split the command line of the firewall program.
#include "check.h"
#include "support.h"

#include "platform/elevation.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

constexpr int kChildElevated = 10;
constexpr int kChildNotElevated = 11;

int reportElevationChild(const std::vector<std::wstring> &)
{
    return platform::createElevation()->isElevated() ? kChildElevated : kChildNotElevated;
}

const int g_reportElevationMode = support::registerChildMode(L"--report-elevation", reportElevationChild);

// Runs this program in the elevation-report mode under the given primary token.
int runSelfWithToken(HANDLE token)
{
    std::wstring commandLine = L"\"" + support::ownPath() + L"\" --report-elevation";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessAsUserW(token, nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process))
        return -static_cast<int>(GetLastError());
    return support::waitForExitCode(process);
}

// The non-elevated half of this process's split token, as a primary token; null if there is none.
HANDLE linkedPrimaryToken()
{
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own))
        return nullptr;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    const bool found = GetTokenInformation(own, TokenLinkedToken, &linked, sizeof(linked), &size) != FALSE;
    CloseHandle(own);
    if (!found)
        return nullptr;
    HANDLE primary = nullptr;
    DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary, &primary);
    CloseHandle(linked.LinkedToken);
    return primary;
}

// The firewall program's arguments as its start-up code split them: one line per argument, first
// the CRT's own argument vector (what main() receives), then CommandLineToArgvW's.
const wchar_t *const kReportVariable = L"KORVANE_WINE_RELAUNCH_REPORT";

int firewallCopyChild(const std::vector<std::wstring> &wideArguments)
{
    wchar_t reportPath[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(kReportVariable, reportPath, MAX_PATH))
        return 1;
    const std::wstring partial = std::wstring(reportPath) + L".partial";
    {
        std::ofstream report(partial.c_str(), std::ios::binary);
        report << "crt " << __argc << "\n";
        for (int i = 1; i < __argc; ++i)
            report << __argv[i] << "\n";
        report << "wide " << wideArguments.size() << "\n";
        for (size_t i = 1; i < wideArguments.size(); ++i)
            report << check::toUtf8(wideArguments[i]) << "\n";
        report << "elevated " << (platform::createElevation()->isElevated() ? "yes" : "no") << "\n";
    }
    // Renamed into place whole, so the parent never reads half a report.
    MoveFileExW(partial.c_str(), reportPath, MOVEFILE_REPLACE_EXISTING);
    return 0;
}

const int g_firewallCopyMode = support::registerChildMode(L"--exe", firewallCopyChild);

std::string readWhenPresent(const std::wstring &path)
{
    // The child is not waited for by the seam; a hung or missing child must not hang the run.
    for (int attempt = 0; attempt < 600 && !support::fileExists(path); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream report(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(report), std::istreambuf_iterator<char>());
}

} // namespace

WINE_CASE(elevation, query_reads_the_process_token)
{
    const auto elevation = platform::createElevation();
    // Wine gives every process an administrator token that reports itself elevated.
    CHECK(elevation->isElevated());
    CHECK_EQ(support::runSelf(L"--report-elevation"), kChildElevated);

    HANDLE limited = linkedPrimaryToken();
    CHECK(limited != nullptr);
    const int limitedChild = runSelfWithToken(limited);
    CloseHandle(limited);
    CHECK_EQ(limitedChild, kChildNotElevated);
}

WINE_CASE(elevation, runas_child_splits_the_firewall_command_line)
{
    support::TemporaryFolder folder;
    const std::wstring reportPath = folder.path() + L"\\arguments.txt";
    CHECK(SetEnvironmentVariableW(kReportVariable, reportPath.c_str()));

    // As the installer builds it: "--exe" and the path in plain double quotes.
    const std::string exePath = "C:\\Users\\Ivan Petrov\\AppData\\Local\\Zentrova\\Korvane\\bootstrap\\bin\\java.exe";
    const std::wstring parameters = L"--exe \"" + std::wstring(exePath.begin(), exePath.end()) + L"\"";
    const platform::ElevatedStart start = platform::createElevation()->startElevated(support::ownPath(), parameters, 30000);
    SetEnvironmentVariableW(kReportVariable, nullptr);
    CHECK(start.started);
    CHECK_EQ(start.errorCode, std::uint32_t(0));

    const std::string expectedArguments = "--exe\n" + exePath + "\n";
    CHECK_EQ(readWhenPresent(reportPath),
             "crt 3\n" + expectedArguments + "wide 3\n" + expectedArguments + "elevated yes\n");
}

WINE_CASE(elevation, runas_of_a_missing_program_fails_with_a_code)
{
    support::TemporaryFolder folder;
    const platform::ElevatedStart start
        = platform::createElevation()->startElevated(folder.path() + L"\\missing.exe", L"--exe", 30000);
    CHECK(!start.started);
    // Windows reports ERROR_FILE_NOT_FOUND. Wine first tries to show its error box, which fails
    // without a display and leaves its own code behind; either way it is a failure with a code
    // that is not the declined prompt.
    CHECK(start.errorCode != 0);
    CHECK(start.errorCode != platform::kErrorCancelled);
}
