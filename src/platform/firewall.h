#pragma once

// Qt-free: the Windows implementation is built with plain Win32/COM and standard types.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class FirewallAction { Block = 0, Allow = 1 };
enum class FirewallDirection { Inbound = 1, Outbound = 2 };

struct FirewallRuleIdentity {
    std::wstring name;
    std::wstring applicationName;
};

struct FirewallRule {
    std::wstring name;
    std::wstring applicationName;
    FirewallAction action = FirewallAction::Allow;
    FirewallDirection direction = FirewallDirection::Inbound;
    bool enabled = true;
};

// The system's firewall rule collection, held open from open() to destruction.
class FirewallPolicy
{
public:
    virtual ~FirewallPolicy() = default;
    // Initialises COM on this thread and reaches the policy's rule collection; false when any
    // of those steps fails (what was set up is released again on destruction).
    virtual bool open() = 0;
    // Name and application of every rule; empty when the collection cannot be enumerated.
    virtual std::optional<std::vector<FirewallRuleIdentity>> enumerateRules() = 0;
    // Failures to build or add the rule are not detected.
    virtual void addRule(const FirewallRule &rule) = 0;
};

std::unique_ptr<FirewallPolicy> createFirewallPolicy();

} // namespace platform
