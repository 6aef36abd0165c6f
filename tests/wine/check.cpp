/*
 * Keeps the list of cases, runs those the filter selects and turns the outcome into an exit code.
 * Cases are added before main runs. A failed check prints its message and sets a shared flag,
 * which the runner clears before each case and reads after it.
 */
#include "check.h"

#include <windows.h>

#include <cstdio>
#include <vector>

namespace check {
namespace {

struct Case {
    std::string fullName;
    CaseFunction function;
};

std::vector<Case> &cases()
{
    // Built on the first call, so static initialisers in other source files can register cases
    // whatever order the files are initialised in.
    static std::vector<Case> all;
    return all;
}

bool g_currentFailed = false;

} // namespace

int registerCase(const char *group, const char *name, CaseFunction function)
{
    cases().push_back({std::string(group) + "." + name, function});
    return static_cast<int>(cases().size());
}

void recordFailure(const char *file, int line, const std::string &message)
{
    g_currentFailed = true;
    std::printf("    %s:%d: %s\n", file, line, message.c_str());
}

int runCases(const std::string &filter)
{
    int passed = 0;
    int failed = 0;
    for (const Case &entry : cases()) {
        if (entry.fullName.compare(0, filter.size(), filter) != 0)
            continue;
        g_currentFailed = false;
        std::printf("RUN  %s\n", entry.fullName.c_str());
        // Flushed before the call, so the name is already out if the case crashes.
        std::fflush(stdout);
        entry.function();
        std::printf("%s %s\n", g_currentFailed ? "FAIL" : "PASS", entry.fullName.c_str());
        ++(g_currentFailed ? failed : passed);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    // A filter that matches no case gives 1, so a mistyped name does not pass.
    return failed == 0 && passed > 0 ? 0 : 1;
}

std::string toUtf8(const std::wstring &text)
{
    // WideCharToMultiByte fails when given a length of zero.
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

} // namespace check
