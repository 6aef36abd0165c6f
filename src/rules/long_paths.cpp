#include "rules/long_paths.h"

#include <algorithm>

namespace rules {
namespace {

bool isLetter(wchar_t character)
{
    return (character >= L'A' && character <= L'Z') || (character >= L'a' && character <= L'z');
}

// A segment "." or "..", which only the plain form resolves.
bool hasDotSegment(const std::wstring &path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        const std::wstring segment = path.substr(start, end - start);
        if (segment == L"." || segment == L"..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::wstring extendedLengthPath(const std::wstring &path)
{
    std::wstring windows = path;
    std::replace(windows.begin(), windows.end(), L'/', L'\\');
    const bool device = windows.rfind(L"\\\\?\\", 0) == 0 || windows.rfind(L"\\\\.\\", 0) == 0;
    if (device || hasDotSegment(windows))
        return path;
    if (windows.size() >= 3 && isLetter(windows[0]) && windows[1] == L':' && windows[2] == L'\\')
        return L"\\\\?\\" + windows;
    // "\\server\share\...": a server name and a share name, both present.
    if (windows.rfind(L"\\\\", 0) == 0) {
        const std::size_t share = windows.find(L'\\', 2);
        if (share != std::wstring::npos && share > 2 && share + 1 < windows.size() && windows[share + 1] != L'\\')
            return L"\\\\?\\UNC\\" + windows.substr(2);
    }
    return path;
}

} // namespace rules
