// Each folder on the way is asked about itself: GetFileAttributesW follows reparse points in the
// folders above the one it is asked about, never in that one.
#include "platform/local_file.h"
#include "rules/long_paths.h"

#include <windows.h>

namespace platform {
namespace {

std::wstring folderProblem(const std::wstring &folder)
{
    const DWORD attributes = GetFileAttributesW(rules::extendedLengthPath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return folder + L" cannot be read (error " + std::to_wstring(GetLastError()) + L")";
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return folder + L" is a link or junction";
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return folder + L" is not a folder";
    return std::wstring();
}

std::wstring fileProblem(const std::wstring &path)
{
    // Opened without following a reparse point at the end, and without backup semantics, so that
    // a folder cannot be opened at all.
    const HANDLE file = CreateFileW(rules::extendedLengthPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return path + L" cannot be opened (error " + std::to_wstring(GetLastError()) + L")";
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    if (!read)
        return path + L" is not a file on disk";
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return path + L" is a folder, a link or a junction";
    if (information.nNumberOfLinks != 1)
        return path + L" has more than one name (a hard link)";
    return std::wstring();
}

} // namespace

std::wstring plainLocalFileProblem(const std::wstring &path)
{
    if (path.size() < 3 || path[1] != L':' || path[2] != L'\\')
        return path + L" is not an absolute path on a drive letter";
    const std::wstring root = path.substr(0, 3);
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED)
        return path + L" is not on a fixed local drive";
    for (std::size_t separator = path.find(L'\\', 3); separator != std::wstring::npos;
         separator = path.find(L'\\', separator + 1)) {
        const std::wstring problem = folderProblem(path.substr(0, separator));
        if (!problem.empty())
            return problem;
    }
    return fileProblem(path);
}

} // namespace platform
