// The firewall seam against Wine's firewall objects. Wine 8 has the policy, its rule collection
// and the rule object, but answers E_NOTIMPL when the collection is enumerated and accepts an
// added rule without keeping it: what can be shown here is that the calls go through, that the
// failed enumeration comes back as "no list", and that COM is balanced on the thread.
#include "check.h"
#include "support.h"

#include "platform/firewall.h"

#include <objbase.h>
#include <windows.h>
#include <netfw.h>

#include <thread>

namespace {

platform::FirewallRule javaRule(platform::FirewallDirection direction)
{
    platform::FirewallRule rule;
    rule.name = direction == platform::FirewallDirection::Inbound ? L"Korvane" : L"Korvane (Outbound)";
    rule.applicationName = L"C:\\Users\\Ivan Petrov\\AppData\\Local\\Zentrova\\Korvane\\bootstrap\\bin\\java.exe";
    rule.direction = direction;
    return rule;
}

constexpr int kNoCom = -1;

// The number of rules the collection says it holds, asked of Wine's objects directly (on a COM
// set-up of the caller's); -1 when it cannot be asked.
long storedRuleCount()
{
    const CLSID policyClass = {0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};
    long count = -1;
    INetFwPolicy2 *policy = nullptr;
    INetFwRules *rules = nullptr;
    if (SUCCEEDED(CoCreateInstance(policyClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                   reinterpret_cast<void **>(&policy)))
        && SUCCEEDED(policy->get_Rules(&rules)) && FAILED(rules->get_Count(&count)))
        count = -1;
    if (rules)
        rules->Release();
    if (policy)
        policy->Release();
    return count;
}

struct PolicyOutcome {
    bool opened = false;
    bool listed = true;
    support::ComState whileOpen = support::ComState::Unknown;
    support::ComState afterRelease = support::ComState::Unknown;
    // After the thread ended its own initialisation: "not initialised" unless a count was left over.
    support::ComState afterOwnEnd = support::ComState::Unknown;
};

// On a thread of its own with COM set up as given: open the policy, list and add the two rules,
// release it, then end the thread's own initialisation.
PolicyOutcome usePolicyOnThread(int initFlags)
{
    PolicyOutcome outcome;
    std::thread worker([&] {
        const bool initialised = initFlags != kNoCom && SUCCEEDED(CoInitializeEx(nullptr, static_cast<DWORD>(initFlags)));
        {
            auto policy = platform::createFirewallPolicy();
            outcome.opened = policy->open();
            outcome.whileOpen = support::comState();
            if (outcome.opened) {
                outcome.listed = policy->enumerateRules().has_value();
                policy->addRule(javaRule(platform::FirewallDirection::Inbound));
                policy->addRule(javaRule(platform::FirewallDirection::Outbound));
            }
        }
        outcome.afterRelease = support::comState();
        if (initialised)
            CoUninitialize();
        outcome.afterOwnEnd = support::comState();
    });
    worker.join();
    return outcome;
}

} // namespace

WINE_CASE(firewall, policy_opens_and_enumeration_comes_back_as_no_list)
{
    const PolicyOutcome outcome = usePolicyOnThread(kNoCom);
    CHECK(outcome.opened);
    CHECK(!outcome.listed);
}

WINE_CASE(firewall, added_rules_are_accepted_and_not_kept)
{
    std::thread worker([] {
        CHECK(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        const long before = storedRuleCount();
        {
            auto policy = platform::createFirewallPolicy();
            CHECK(policy->open());
            policy->addRule(javaRule(platform::FirewallDirection::Inbound));
            policy->addRule(javaRule(platform::FirewallDirection::Outbound));
            CHECK(!policy->enumerateRules().has_value());
        }
        const long after = storedRuleCount();
        CoUninitialize();
        CHECK(before >= 0);
        CHECK_EQ(after, before);
    });
    worker.join();
}

WINE_CASE(firewall, com_is_balanced_on_the_thread)
{
    using support::ComState;
    struct Row {
        const char *name;
        int initFlags;
        bool opens;
        ComState whileOpen;
        ComState afterRelease;
    };
    const Row rows[] = {
        {"no COM: set up for the policy and ended with it", kNoCom, true, ComState::SingleThreaded,
         ComState::NotInitialised},
        {"single-threaded already: one more count, given back", COINIT_APARTMENTTHREADED, true,
         ComState::SingleThreaded, ComState::SingleThreaded},
        {"multi-threaded already: refused, and the thread's COM left alone", COINIT_MULTITHREADED, false,
         ComState::MultiThreaded, ComState::MultiThreaded},
    };
    for (const Row &row : rows) {
        std::printf("    row: %s\n", row.name);
        const PolicyOutcome outcome = usePolicyOnThread(row.initFlags);
        CHECK_EQ(outcome.opened, row.opens);
        CHECK_EQ(support::describe(outcome.whileOpen), support::describe(row.whileOpen));
        CHECK_EQ(support::describe(outcome.afterRelease), support::describe(row.afterRelease));
        CHECK_EQ(support::describe(outcome.afterOwnEnd), support::describe(ComState::NotInitialised));
    }
}
