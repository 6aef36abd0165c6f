// A GUI-subsystem program starts without a console. When its standard error stream is not
// redirected, attach to the console of the process that started it (a command prompt) and write
// there; a redirected stream (a file, a pipe) is written as it is.
#include "platform/console.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

HANDLE errorOutput = INVALID_HANDLE_VALUE;

bool usable(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

std::string toUtf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &bytes[0], size, nullptr, nullptr);
    return bytes;
}

} // namespace

bool useParentConsoleForErrors()
{
    if (usable(errorOutput))
        return true;
    const HANDLE current = GetStdHandle(STD_ERROR_HANDLE);
    if (usable(current)) {
        errorOutput = current;
        return true;
    }
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    errorOutput = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    return usable(errorOutput);
}

void writeErrorLine(const std::wstring &line)
{
    if (!usable(errorOutput))
        return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(errorOutput, &mode)) {
        const std::wstring text = line + L"\r\n";
        WriteConsoleW(errorOutput, text.data(), DWORD(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = toUtf8(line) + "\r\n";
    WriteFile(errorOutput, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

} // namespace platform
