// LockFileEx on a file opened without following a reparse point. The lock belongs to the handle,
// so Windows ends it when the holder closes the handle or its process ends. Other runs open the
// file for reading and writing but never for deletion, so it cannot be replaced while anyone
// holds it. The locked byte lies far beyond the note, which stays readable to the holder's handle.
#include "platform/file_lock.h"
#include "platform/win/file_tree_win.h"

#include <windows.h>

namespace platform {
namespace {

const DWORD kLockedOffsetHigh = 0x40000000;

bool isNoFile(DWORD attributes)
{
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0;
}

class WinFileLock final : public FileLock
{
public:
    explicit WinFileLock(const std::wstring &path) : m_path(path) {}
    ~WinFileLock() override { release(); }

    Attempt tryLock(std::wstring *error) override
    {
        release();
        const std::wstring path = systemPath(m_path);
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && isNoFile(attributes))
            return Attempt::NotAFile;
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
        const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, flags, nullptr);
        // Another user's lock file: locked through a reading handle, only its note cannot be written.
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED
            && attributes != INVALID_FILE_ATTRIBUTES)
            handle = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            *error = systemText(GetLastError());
            return Attempt::Failed;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)
            || isNoFile(info.dwFileAttributes)) {
            CloseHandle(handle);
            return Attempt::NotAFile;
        }
        OVERLAPPED range{};
        range.OffsetHigh = kLockedOffsetHigh;
        if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
            const DWORD failure = GetLastError();
            CloseHandle(handle);
            if (failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING)
                return Attempt::Held;
            *error = systemText(failure);
            return Attempt::Failed;
        }
        m_handle = handle;
        return Attempt::Taken;
    }

    bool readNote(std::string *note) override
    {
        note->clear();
        if (m_handle == INVALID_HANDLE_VALUE || SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
            return false;
        char buffer[4096];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(m_handle, buffer, sizeof buffer, &got, nullptr))
                return false;
            if (got == 0)
                return true;
            note->append(buffer, got);
        }
    }

    bool writeNote(const std::string &note) override
    {
        if (m_handle == INVALID_HANDLE_VALUE || SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
            return false;
        DWORD written = 0;
        if (!note.empty() && (!WriteFile(m_handle, note.data(), static_cast<DWORD>(note.size()), &written, nullptr)
                              || written != note.size()))
            return false;
        return SetEndOfFile(m_handle) && FlushFileBuffers(m_handle);
    }

private:
    void release()
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        // Closing alone ends the lock only once the system gets to it; the next run may come sooner.
        OVERLAPPED range{};
        range.OffsetHigh = kLockedOffsetHigh;
        UnlockFileEx(m_handle, 0, 1, 0, &range);
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

    std::wstring m_path;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

} // namespace

std::unique_ptr<FileLock> createFileLock(const std::wstring &path)
{
    return std::make_unique<WinFileLock>(path);
}

} // namespace platform
