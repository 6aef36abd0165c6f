#include "firewall/firewall_program.h"

#include "platform/local_file.h"
#include "rules/firewall_presence.h"
#include "rules/firewall_target.h"

#include <windows.h>

#include <utility>

namespace firewall_program {
namespace {

bool sameIgnoringCase(const std::wstring &one, const std::wstring &other)
{
    return CompareStringOrdinal(one.c_str(), static_cast<int>(one.size()), other.c_str(),
                                static_cast<int>(other.size()), TRUE)
           == CSTR_EQUAL;
}

// A windowless program has no console: the reason goes to a debugger, and to a standard error
// handle when the starter gave one (as a test does), in UTF-8.
void tell(const std::wstring &text)
{
    const std::wstring line = L"KorvaneFirewall: " + text + L"\n";
    OutputDebugStringW(line.c_str());
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    if (errors == nullptr || errors == INVALID_HANDLE_VALUE)
        return;
    const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0 && WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(), size,
                                        nullptr, nullptr) == size) {
        DWORD written = 0;
        WriteFile(errors, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

std::wstring targetProblem(const std::vector<std::wstring> &arguments)
{
    if (arguments.size() != 3 || arguments[1] != kExeOption)
        return L"expected exactly " + kExeOption + L" <path>";
    const std::wstring textual = rules::firewallTargetProblem(arguments[2]);
    return textual.empty() ? platform::plainLocalFileProblem(arguments[2]) : textual;
}

bool addMissingRules(platform::FirewallPolicy &firewall, const std::wstring &program)
{
    const std::wstring &inbound = rules::kInboundFirewallRuleName;
    const rules::FirewallPresence presence
        = rules::findFirewallRules(firewall.enumerateRules(), program, inbound, sameIgnoringCase);
    if (!presence.inbound)
        firewall.addRule({inbound, program, platform::FirewallAction::Allow, platform::FirewallDirection::Inbound, true});
    if (!presence.outbound)
        firewall.addRule({rules::outboundRuleName(inbound), program, platform::FirewallAction::Allow,
                          platform::FirewallDirection::Outbound, true});
    // Adding a rule reports nothing of its own; reading the collection back tells.
    const rules::FirewallPresence added
        = rules::findFirewallRules(firewall.enumerateRules(), program, inbound, sameIgnoringCase);
    return added.inbound && added.outbound;
}

} // namespace

int run(const std::vector<std::wstring> &arguments, platform::FirewallComObjects objects)
{
    const std::wstring problem = targetProblem(arguments);
    if (!problem.empty()) {
        tell(L"refused: " + problem);
        return kRefused;
    }
    const std::unique_ptr<platform::FirewallPolicy> firewall = platform::createFirewallPolicy(std::move(objects));
    if (!firewall->open()) {
        tell(L"the firewall's rule collection cannot be reached");
        return kFirewallFailed;
    }
    if (!addMissingRules(*firewall, arguments[2])) {
        tell(L"the rules are not in the firewall's collection after adding them");
        return kFirewallFailed;
    }
    return kRulesPresent;
}

} // namespace firewall_program
