// KorvaneFirewall.exe: started through the elevation prompt by the installer. Linked statically and
// importing only DLLs on the system's KnownDLLs list, so nothing is loaded from its own folder,
// which the user (and any program of the user's) may write.
#include "firewall/firewall_program.h"

#include <windows.h>

int wmain(int argc, wchar_t **argv)
{
    // Before anything can load a DLL: the ones loaded later (COM's servers) come from System32 only.
    if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return firewall_program::kFirewallFailed;
    const std::vector<std::wstring> arguments(argv, argv + argc);
    return firewall_program::run(arguments, platform::FirewallComObjects::system());
}
