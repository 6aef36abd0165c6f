// The 8-bit argument vector has passed through the ANSI code page, which may not hold every
// character of a path; the wide command line holds them all.
#include "platform/wide_arguments.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

std::vector<std::wstring> wideArguments()
{
    int count = 0;
    wchar_t **items = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    if (!items)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments.emplace_back(items[i]);
    LocalFree(items);
    return arguments;
}

} // namespace platform
