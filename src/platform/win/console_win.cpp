// A GUI-subsystem program starts without a console. Each standard stream that is not redirected
// goes to the console of the process that started it (a command prompt), which it attaches to; a
// redirected stream (a file, a pipe) is written as it is.
#include "platform/console.h"

#include <windows.h>
#include <tlhelp32.h>

#include <string>

namespace platform {
namespace {

HANDLE outputStream = INVALID_HANDLE_VALUE;
HANDLE errorStream = INVALID_HANDLE_VALUE;

bool usable(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

HANDLE standardHandle(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return usable(handle) ? handle : INVALID_HANDLE_VALUE;
}

// The process that started process `pid`, from one snapshot of the process list; 0 when unknown.
DWORD parentOf(HANDLE snapshot, DWORD pid)
{
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == pid)
            return entry.th32ParentProcessID;
    }
    return 0;
}

// The setup waits for this process, so its entry (and the pid of its parent) stays valid meanwhile.
bool attachToConsoleOfParentOfParent()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    const DWORD parent = parentOf(snapshot, GetCurrentProcessId());
    const DWORD owner = parent != 0 ? parentOf(snapshot, parent) : 0;
    CloseHandle(snapshot);
    return owner != 0 && AttachConsole(owner);
}

bool attachConsole(ConsoleOwner owner)
{
    if (AttachConsole(ATTACH_PARENT_PROCESS))
        return true;
    return owner == ConsoleOwner::ParentOfParent && attachToConsoleOfParentOfParent();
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

void writeLine(HANDLE stream, const std::wstring &line)
{
    if (!usable(stream))
        return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(stream, &mode)) {
        const std::wstring text = line + L"\r\n";
        WriteConsoleW(stream, text.data(), DWORD(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = toUtf8(line) + "\r\n";
    WriteFile(stream, bytes.data(), DWORD(bytes.size()), &written, nullptr);
}

} // namespace

void useStartingConsole(ConsoleOwner owner)
{
    outputStream = standardHandle(STD_OUTPUT_HANDLE);
    errorStream = standardHandle(STD_ERROR_HANDLE);
    if ((usable(outputStream) && usable(errorStream)) || !attachConsole(owner))
        return;
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (!usable(outputStream))
        outputStream = console;
    if (!usable(errorStream))
        errorStream = console;
}

bool hasOutputStream()
{
    return usable(outputStream);
}

void writeOutputLine(const std::wstring &line)
{
    writeLine(outputStream, line);
}

void writeErrorLine(const std::wstring &line)
{
    writeLine(errorStream, line);
}

} // namespace platform
