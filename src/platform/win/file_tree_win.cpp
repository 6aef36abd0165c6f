// Folder operations on Windows. Symbolic links and junctions are reparse points: they are
// classified as links from their reparse tag and removed as such, never entered.
#include "platform/file_tree.h"

#include <windows.h>

namespace platform {
namespace {

bool isLinkTag(DWORD attributes, DWORD reparseTag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
           && (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

EntryKind kindFromFindData(const WIN32_FIND_DATAW &data)
{
    if (isLinkTag(data.dwFileAttributes, data.dwReserved0))
        return EntryKind::Link;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::Directory;
    return EntryKind::File;
}

std::wstring childPattern(const std::wstring &directory)
{
    std::wstring pattern = directory;
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    return pattern + L'*';
}

class WinFileTree final : public FileTree
{
public:
    EntryKind kindOf(const std::wstring &path) override
    {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return EntryKind::Missing;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // The attribute alone does not tell a link from, say, a cloud placeholder.
            WIN32_FIND_DATAW data{};
            const HANDLE find = FindFirstFileW(path.c_str(), &data);
            if (find != INVALID_HANDLE_VALUE) {
                FindClose(find);
                if (isLinkTag(data.dwFileAttributes, data.dwReserved0))
                    return EntryKind::Link;
            }
        }
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Directory : EntryKind::File;
    }

    std::vector<DirectoryEntry> listVisibleEntries(const std::wstring &directory) override
    {
        std::vector<DirectoryEntry> entries;
        WIN32_FIND_DATAW data{};
        const HANDLE find = FindFirstFileW(childPattern(directory).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return entries;
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
                continue;
            entries.push_back({name, kindFromFindData(data)});
        } while (FindNextFileW(find, &data));
        FindClose(find);
        return entries;
    }

    bool removeFile(const std::wstring &path) override { return DeleteFileW(path.c_str()) != FALSE; }

    bool removeLink(const std::wstring &path) override
    {
        // A folder link (junction or directory symlink) goes with RemoveDirectoryW, which
        // removes the link and leaves the target alone; a file symlink with DeleteFileW.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return false;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return RemoveDirectoryW(path.c_str()) != FALSE;
        return DeleteFileW(path.c_str()) != FALSE;
    }

    bool removeEmptyDirectory(const std::wstring &path) override
    {
        return RemoveDirectoryW(path.c_str()) != FALSE;
    }
};

} // namespace

std::unique_ptr<FileTree> createFileTree()
{
    return std::make_unique<WinFileTree>();
}

} // namespace platform
