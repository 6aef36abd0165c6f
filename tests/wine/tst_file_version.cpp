// File versions from version resources in Wine: a system library has one, a plain file and a
// missing file give none.
#include "check.h"
#include "support.h"

#include "platform/file_version.h"

#include <windows.h>

#include <cwctype>
#include <string>

namespace {

// "a.b.c.d", four decimal numbers.
bool isFourPartVersion(const std::wstring &text)
{
    int dots = 0;
    bool digitBefore = false;
    for (const wchar_t c : text) {
        if (c == L'.') {
            if (!digitBefore)
                return false;
            ++dots;
            digitBefore = false;
        } else if (std::iswdigit(c)) {
            digitBefore = true;
        } else {
            return false;
        }
    }
    return dots == 3 && digitBefore;
}

} // namespace

WINE_CASE(file_version, system_library_has_one_plain_and_missing_files_none)
{
    wchar_t system[MAX_PATH] = {};
    CHECK(GetSystemDirectoryW(system, MAX_PATH) > 0);
    const std::wstring version = platform::fileVersion(std::wstring(system) + L"\\kernel32.dll");
    CHECK(isFourPartVersion(version));

    support::TemporaryFolder folder;
    const std::wstring plain = folder.path() + L"\\Korvane.exe";
    HANDLE file = CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, "MZ", 2, &written, nullptr);
    CloseHandle(file);
    CHECK_EQ(platform::fileVersion(plain), std::wstring());
    CHECK_EQ(platform::fileVersion(folder.path() + L"\\Missing.exe"), std::wstring());
}
