#pragma once

// What the cases share: the program's own path, child processes of this same program, and the
// Windows version the current prefix is expected to report.
#include <windows.h>

#include <cstdint>
#include <string>

namespace support {

struct ExpectedWindows {
    bool given = false;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
};

ExpectedWindows &expectedWindows();

std::wstring ownPath();
// Starts this program with the arguments and waits for it; its exit code, or -1 if it did not start.
int runSelf(const std::wstring &arguments);
// Waits for a started process to end, closes its handles and returns its exit code.
int waitForExitCode(PROCESS_INFORMATION &process);
// A folder of its own below the temporary folder, removed with its content by the destructor.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    const std::wstring &path() const { return m_path; }

private:
    std::wstring m_path;
};

bool fileExists(const std::wstring &path);

} // namespace support

#include <vector>

namespace support {

// A mode this program runs in when started as a child by a case; the handler's result is the exit
// code. The mode is chosen by the first argument equal to its word.
using ChildMode = int (*)(const std::vector<std::wstring> &arguments);
int registerChildMode(const wchar_t *word, ChildMode mode);
// Runs the child mode named in the arguments; false when they name none.
bool runChildMode(const std::vector<std::wstring> &arguments, int &exitCode);

} // namespace support

namespace support {

enum class ComState { NotInitialised, SingleThreaded, MultiThreaded, Unknown };

// How COM stands on the calling thread, asked without changing it.
ComState comState();
std::string describe(ComState state);

} // namespace support
