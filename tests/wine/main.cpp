// The Windows test program. Usage:
//   korvane_wine_tests [--only <group[.case]>] [--expect-windows <major.minor.build>]
// prints one line per case and ends with "N passed, N failed". Cases start this same program
// again in child modes of their own.
#include "check.h"
#include "support.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> commandLineArguments()
{
    int count = 0;
    wchar_t **items = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments(items, items + count);
    LocalFree(items);
    return arguments;
}

bool parseVersion(const std::wstring &text, support::ExpectedWindows &expected)
{
    unsigned major = 0, minor = 0, build = 0;
    if (std::swscanf(text.c_str(), L"%u.%u.%u", &major, &minor, &build) != 3)
        return false;
    expected = {true, major, minor, build};
    return true;
}

} // namespace

int main()
{
    const std::vector<std::wstring> arguments = commandLineArguments();
    int exitCode = 0;
    if (support::runChildMode(arguments, exitCode))
        return exitCode;

    std::string filter;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == L"--only" && hasValue) {
            filter = check::toUtf8(arguments[++i]);
        } else if (arguments[i] == L"--expect-windows" && hasValue
                   && parseVersion(arguments[++i], support::expectedWindows())) {
        } else {
            std::printf("unknown or incomplete argument: %s\n", check::toUtf8(arguments[i]).c_str());
            return 2;
        }
    }
    return check::runCases(filter);
}
