/* Holds Wine's desktop for a whole run of the Windows-program checks.
 *
 * Wine closes its desktop, and ends the explorer process that serves it, once no process uses it;
 * the next program with a window starts it again. Started again at the moment a program starts,
 * it once failed for good: every later window of the run failed with "Class does not exist". A
 * message-only window ties this process to the desktop without showing anything, so the desktop
 * is started once, before the first check, and stays until the run ends (wineserver -k). */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show)
{
    (void)previous;
    (void)command_line;
    (void)show;
    if (!CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, instance, NULL))
        return 1;
    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
