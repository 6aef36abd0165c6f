#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <string>

namespace platform {

// Tells the user, in the system's modal error box, why the program cannot go on; returns when the
// box is closed. Where the system has no such box nothing is shown: the log says it.
void showErrorMessage(const std::wstring &title, const std::wstring &text);

// The same box as information, for a program that has nowhere else to show text (a GUI program
// started without a console).
void showInformation(const std::wstring &title, const std::wstring &text);

} // namespace platform
