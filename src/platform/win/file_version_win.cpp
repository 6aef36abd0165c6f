// A program's file version, from the fixed part of its version resource.
#include "platform/file_version.h"

#include <windows.h>

#include <vector>

namespace platform {

std::wstring fileVersion(const std::wstring &path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        return {};
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return {};
    VS_FIXEDFILEINFO *info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&info), &length)
        || length < sizeof(VS_FIXEDFILEINFO) || info->dwSignature != VS_FFI_SIGNATURE)
        return {};
    return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L'.' + std::to_wstring(LOWORD(info->dwFileVersionMS))
           + L'.' + std::to_wstring(HIWORD(info->dwFileVersionLS)) + L'.'
           + std::to_wstring(LOWORD(info->dwFileVersionLS));
}

} // namespace platform
