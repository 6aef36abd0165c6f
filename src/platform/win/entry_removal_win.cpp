// An entry can be deleted when it can be opened for deletion while every other handle to it
// shares that; asking for write access too finds a running program's image, which Windows lets
// no one change or delete. The read-only attribute is not an obstacle: it is cleared first.
#include "platform/entry_removal.h"
#include "platform/win/file_tree_win.h"

#include <windows.h>

namespace platform {

RemovalObstacle removalObstacle(const std::wstring &givenPath)
{
    const std::wstring path = systemPath(givenPath);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return RemovalObstacle::None;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A read-only file refuses write access whoever holds it; its deletion is only asked for.
    const DWORD access = DELETE | (folder || link || (attributes & FILE_ATTRIBUTE_READONLY) ? 0 : FILE_WRITE_DATA);
    const HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return RemovalObstacle::None;
    }
    switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return RemovalObstacle::InUse;
    case ERROR_WRITE_PROTECT:
        return RemovalObstacle::ReadOnly;
    default:
        return RemovalObstacle::AccessDenied;
    }
}

bool clearReadOnly(const std::wstring &givenPath)
{
    const std::wstring path = systemPath(givenPath);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    return SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) != FALSE;
}

std::wstring renameEntry(const std::wstring &from, const std::wstring &to)
{
    if (MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), 0))
        return {};
    return systemText(GetLastError());
}

} // namespace platform
