// The installer's resource script, compiled into this program the same way: the manifest asks for
// the invoker's rights and declares Windows 10, and the icon loads.
#include "check.h"

#include <windows.h>

#include <string>

namespace {

std::string resourceText(const wchar_t *name, const wchar_t *type)
{
    HRSRC resource = FindResourceW(nullptr, name, type);
    if (!resource)
        return {};
    HGLOBAL loaded = LoadResource(nullptr, resource);
    const char *data = static_cast<const char *>(LockResource(loaded));
    return data ? std::string(data, SizeofResource(nullptr, resource)) : std::string();
}

} // namespace

WINE_CASE(resources, manifest_requests_as_invoker_and_declares_windows_10)
{
    const std::string manifest = resourceText(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    CHECK(!manifest.empty());
    CHECK(manifest.find("level=\"asInvoker\"") != std::string::npos);
    CHECK(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos);
}

WINE_CASE(resources, icon_loads)
{
    const int sizes[] = {16, 32, 48, 256};
    for (const int size : sizes) {
        HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, size, size, 0);
        CHECK(icon != nullptr);
        DestroyIcon(static_cast<HICON>(icon));
    }
}
