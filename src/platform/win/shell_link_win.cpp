// Shortcut files through the shell's COM link object. COM is initialised and ended around each
// call; a thread already in another apartment mode is used as it is and left so.
#include "platform/shell_link.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <windows.h>

#include <cwchar>

namespace platform {
namespace {

ShellLinkResult saveLink(const std::wstring &shortcutPath, const std::wstring &targetPath,
                         const std::wstring &workingFolder)
{
    IShellLinkW *link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&link))))
        return ShellLinkResult::CreateInstanceFailed;

    ShellLinkResult result = ShellLinkResult::Saved;
    IPersistFile *file = nullptr;
    // The launcher opens its runtime by relative paths, so it must start in its own folder.
    if (FAILED(link->SetPath(targetPath.c_str()))
        || FAILED(link->SetWorkingDirectory(workingFolder.c_str()))) {
        result = ShellLinkResult::SetPathFailed;
    } else if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
        result = ShellLinkResult::PersistFileFailed;
    } else {
        wchar_t buffer[MAX_PATH] = {};
        wcsncpy(buffer, shortcutPath.c_str(), MAX_PATH - 1);
        buffer[MAX_PATH - 1] = L'\0';
        if (FAILED(file->Save(buffer, TRUE)))
            result = ShellLinkResult::SaveFailed;
    }

    if (file)
        file->Release();
    link->Release();
    return result;
}

} // namespace

ShellLinkResult createShellLink(const std::wstring &shortcutPath, const std::wstring &targetPath,
                                const std::wstring &workingFolder)
{
    // A longer path would be cut short by the fixed buffer and saved under another name.
    if (shortcutPath.size() > kMaxShortcutPathLength)
        return ShellLinkResult::PathTooLong;

    const HRESULT init = CoInitialize(nullptr);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE)
        return ShellLinkResult::ComInitFailed;

    const ShellLinkResult result = saveLink(shortcutPath, targetPath, workingFolder);

    if (SUCCEEDED(init))
        CoUninitialize();
    return result;
}

} // namespace platform
