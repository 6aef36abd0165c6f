/* Stand-in for the installed launcher in the Wine runs of the Windows program: it leaves
 * "started.txt", holding its command line, beside itself and exits, so a check can tell
 * that the installer started it and with which arguments. */
#include <windows.h>
#include <wchar.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show)
{
    (void)instance; (void)previous; (void)show;
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    wchar_t *name = wcsrchr(path, L'\\');
    if (!name || (size_t)(name - path) + 12 >= MAX_PATH)
        return 1;
    wcscpy(name + 1, L"started.txt");
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    BOOL ok = WriteFile(file, arguments, (DWORD)(wcslen(arguments) * sizeof(wchar_t)), &written, NULL);
    CloseHandle(file);
    return ok ? 0 : 1;
}
