/* hold_file.exe FILE RELEASE: opens FILE for reading and lets others only read it (as a running
 * program holds its own files), writes RELEASE.held once it holds it, and closes it when RELEASE
 * exists (or after ten minutes). Exit code 0 once released, 1 when FILE cannot be opened. */
#include <windows.h>
#include <wchar.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc < 3)
        return 2;
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    wchar_t held[MAX_PATH + 8];
    swprintf(held, MAX_PATH + 8, L"%ls.held", argv[2]);
    HANDLE marker = CreateFileW(held, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (marker != INVALID_HANDLE_VALUE)
        CloseHandle(marker);
    for (int waited = 0; waited < 600000 && GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; waited += 50)
        Sleep(50);
    CloseHandle(file);
    return 0;
}
