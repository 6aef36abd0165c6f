// Folder operations on Windows. Symbolic links and junctions are reparse points: they are
// classified as links from their reparse tag and removed as such, never entered.
#include "platform/file_tree.h"
#include "platform/win/file_tree_win.h"
#include "rules/long_paths.h"

#include <windows.h>

namespace platform {
namespace {

bool isSeparator(wchar_t character)
{
    return character == L'\\' || character == L'/';
}

std::wstring fullPath(const std::wstring &path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size)
        return path;
    full.resize(length);
    return full;
}

// A reparse point whose tag reads as none is taken for a link too, so it is never entered: every
// reparse point on Windows has a tag, but Wine reports the host's links with the attribute and no tag.
bool isLinkTag(DWORD attributes, DWORD reparseTag)
{
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
           && (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT || reparseTag == 0);
}

// Reparse points that stand for a socket, a pipe or a device (made by WSL or AF_UNIX), not for
// a file, a folder or a link.
bool isSpecialTag(DWORD attributes, DWORD reparseTag)
{
    const DWORD afUnix = 0x80000023, lxFifo = 0x80000024, lxCharacterDevice = 0x80000025, lxBlockDevice = 0x80000026;
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
           && (reparseTag == afUnix || reparseTag == lxFifo || reparseTag == lxCharacterDevice
               || reparseTag == lxBlockDevice);
}

EntryKind kindFromFindData(const WIN32_FIND_DATAW &data)
{
    if (isLinkTag(data.dwFileAttributes, data.dwReserved0))
        return EntryKind::Link;
    if (isSpecialTag(data.dwFileAttributes, data.dwReserved0))
        return EntryKind::Other;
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
    EntryKind kindOf(const std::wstring &givenPath) override
    {
        const std::wstring path = systemPath(givenPath);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return EntryKind::Missing;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // The attribute alone does not tell a link from, say, a cloud placeholder; the entry's
            // own listing carries the tag. A reparse point whose tag cannot be read is not entered.
            WIN32_FIND_DATAW data{};
            const HANDLE find = FindFirstFileW(path.c_str(), &data);
            if (find == INVALID_HANDLE_VALUE)
                return EntryKind::Other;
            FindClose(find);
            if (isLinkTag(data.dwFileAttributes, data.dwReserved0))
                return EntryKind::Link;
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

    bool listEntries(const std::wstring &directory, std::vector<DirectoryEntry> *entries, std::wstring *error) override
    {
        entries->clear();
        // A folder that became a link since it was looked at is not entered.
        if (kindOf(directory) != EntryKind::Directory) {
            *error = systemText(ERROR_DIRECTORY);
            return false;
        }
        WIN32_FIND_DATAW data{};
        const HANDLE find = FindFirstFileW(childPattern(systemPath(directory)).c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            *error = systemText(GetLastError());
            return false;
        }
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..")
                entries->push_back({name, kindFromFindData(data)});
        } while (FindNextFileW(find, &data));
        const DWORD ended = GetLastError();
        FindClose(find);
        if (ended == ERROR_NO_MORE_FILES)
            return true;
        *error = systemText(ended);
        entries->clear();
        return false;
    }

    // A listing gives each entry's kind with its name, so nothing can vanish in between.
    bool listRemainingEntries(const std::wstring &directory, std::vector<DirectoryEntry> *entries,
                              std::wstring *error) override
    {
        return listEntries(directory, entries, error);
    }

    bool removeFile(const std::wstring &path) override { return noted(DeleteFileW(systemPath(path).c_str()) != FALSE); }

    bool removeLink(const std::wstring &givenPath) override
    {
        const std::wstring path = systemPath(givenPath);
        // A folder link (junction or directory symlink) goes with RemoveDirectoryW, which
        // removes the link and leaves the target alone; a file symlink with DeleteFileW.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return noted(false);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return noted(RemoveDirectoryW(path.c_str()) != FALSE);
        return noted(DeleteFileW(path.c_str()) != FALSE);
    }

    bool removeEmptyDirectory(const std::wstring &path) override
    {
        return noted(RemoveDirectoryW(systemPath(path).c_str()) != FALSE);
    }

    std::wstring rename(const std::wstring &from, const std::wstring &to) override
    {
        if (noted(MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), 0) != FALSE))
            return {};
        return systemText(GetLastError());
    }

    OperationFailure lastFailure() const override { return m_lastFailure; }

private:
    // Keeps the last error for the caller's own systemText() too.
    bool noted(bool done)
    {
        const DWORD error = GetLastError();
        if (done)
            m_lastFailure = OperationFailure::None;
        else if (error == ERROR_SHARING_VIOLATION)
            m_lastFailure = OperationFailure::SharingViolation;
        else if (error == ERROR_LOCK_VIOLATION)
            m_lastFailure = OperationFailure::LockViolation;
        else if (error == ERROR_ACCESS_DENIED)
            m_lastFailure = OperationFailure::AccessDenied;
        else
            m_lastFailure = OperationFailure::Other;
        SetLastError(error);
        return done;
    }

    OperationFailure m_lastFailure = OperationFailure::None;
};

} // namespace

std::wstring systemText(unsigned long error)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring message = length ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '
                                || message.back() == L'.'))
        message.pop_back();
    return message + L" (error " + std::to_wstring(error) + L")";
}

std::wstring entryPath(const std::wstring &path)
{
    std::wstring entry = fullPath(path);
    // "C:\" and "\\?\C:\" keep their separator: without it they name the drive's current folder
    // or the volume device.
    while (entry.size() > 1 && isSeparator(entry.back()) && entry[entry.size() - 2] != L':')
        entry.pop_back();
    return entry;
}

std::wstring systemPath(const std::wstring &path)
{
    return rules::extendedLengthPath(entryPath(path));
}

std::unique_ptr<FileTree> createFileTree()
{
    return std::make_unique<WinFileTree>();
}

} // namespace platform
