// Runs one command line exactly as it is given and ends with that program's exit code. A shell
// quotes an argument with a blank in it; this leaves the line as the user typed it, for switches
// whose meaning depends on how the line is written (a trailing /D=<folder>, unquoted, spaces
// allowed). The standard streams are handed on.
//   run_command_line.exe "<program> <arguments>"
#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2)
        return 125;
    STARTUPINFOW startup = {0};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process;
    if (!CreateProcessW(NULL, argv[1], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process))
        return 126;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 127;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}
