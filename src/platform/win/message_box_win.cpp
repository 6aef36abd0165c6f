#include "platform/message_box.h"

#include <windows.h>

namespace platform {

void showErrorMessage(const std::wstring &title, const std::wstring &text)
{
    // No owner window exists when this is needed: the box is its own task-bar entry.
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void showInformation(const std::wstring &title, const std::wstring &text)
{
    MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

} // namespace platform
