// The firewall policy of Windows, first over a stand-in rule collection (firewall_stand_in.h) that
// enumerates what it is given and records what is added, then once against Wine's own objects.
// Which of the listed rules stand for ours is decided from the list by the engine, on every host.
#include "check.h"
#include "firewall_stand_in.h"
#include "support.h"

#include "platform/firewall.h"
#include "platform/win/firewall_win.h"

#include <objbase.h>
#include <windows.h>
#include <netfw.h>

#include <functional>
#include <thread>
#include <utility>

namespace {

const std::wstring kJava = L"C:\\Users\\Ivan Petrov\\AppData\\Local\\Zentrova\\Korvane\\bootstrap\\bin\\java.exe";
const std::string kJavaUtf8 = check::toUtf8(kJava);

platform::FirewallRule javaRule(platform::FirewallDirection direction)
{
    platform::FirewallRule rule;
    rule.name = direction == platform::FirewallDirection::Inbound ? L"Korvane" : L"Korvane (Outbound)";
    rule.applicationName = kJava;
    rule.direction = direction;
    return rule;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += "\n      " + line;
    return text;
}

// "name | program" of each listed rule, or "no list".
std::string described(const std::optional<std::vector<platform::FirewallRuleIdentity>> &rules)
{
    if (!rules)
        return "no list";
    std::vector<std::string> lines;
    for (const platform::FirewallRuleIdentity &rule : *rules)
        lines.push_back(check::toUtf8(rule.name) + " | " + check::toUtf8(rule.applicationName));
    return joined(lines);
}

struct StandInOutcome {
    bool opened = false;
    int liveObjects = -1;
    int usesAfterLastRelease = -1;
    support::ComState afterwards = support::ComState::Unknown;
};

// On a thread of its own without COM: a policy over the stand-in collection made of the elements,
// handed to the steps, then released together with the caller's references to the stand-ins.
StandInOutcome useStandIn(stand_in::Ledger &ledger, std::vector<VARIANT> elements,
                          const std::function<void(platform::FirewallPolicy &)> &steps,
                          stand_in::Enumeration enumeration = stand_in::Enumeration::Works,
                          HRESULT newRuleResult = S_OK)
{
    StandInOutcome outcome;
    std::thread worker([&] {
        INetFwRules *collection = stand_in::newRuleCollection(ledger, elements, enumeration);
        stand_in::clearElements(elements);
        {
            auto policy = platform::createFirewallPolicy(stand_in::objectsFor(ledger, collection, newRuleResult));
            outcome.opened = policy->open();
            if (outcome.opened)
                steps(*policy);
        }
        collection->Release();
        outcome.liveObjects = ledger.liveObjects;
        outcome.usesAfterLastRelease = ledger.usesAfterLastRelease;
        outcome.afterwards = support::comState();
    });
    worker.join();
    return outcome;
}

// Every object given back as often as it was handed out, and COM ended on the thread.
#define CHECK_BALANCED(outcome)                                                                    \
    do {                                                                                           \
        CHECK_EQ((outcome).liveObjects, 0);                                                        \
        CHECK_EQ((outcome).usesAfterLastRelease, 0);                                               \
        CHECK_EQ(support::describe((outcome).afterwards),                                          \
                 support::describe(support::ComState::NotInitialised));                            \
    } while (false)

} // namespace

WINE_CASE(firewall, listing_reads_each_rules_name_and_program_as_they_are)
{
    stand_in::Ledger ledger;
    std::vector<VARIANT> elements = {
        stand_in::dispatchElement(stand_in::newRule(ledger, L"kORVANE", L"c:\\users\\ivan petrov\\appdata\\local"
                                                                          L"\\zentrova\\korvane\\bootstrap\\bin\\JAVA.EXE")),
        stand_in::stringElement(L"not a rule"),
        stand_in::dispatchElement(stand_in::newRule(ledger, L"Korvane (OUTBOUND)", kJava)),
        stand_in::dispatchElement(stand_in::newForeignObject(ledger)),
        stand_in::dispatchElement(stand_in::newRule(ledger, std::nullopt, kJava)),
        stand_in::dispatchElement(stand_in::newRule(ledger, L"\u041a\u043e\u0440\u0432\u0430\u043d", std::nullopt)),
    };
    std::string listed;
    const StandInOutcome outcome = useStandIn(ledger, std::move(elements), [&](platform::FirewallPolicy &policy) {
        listed = described(policy.enumerateRules());
    });

    CHECK(outcome.opened);
    // Letter case kept for the engine's comparison; absent values read as empty; the string and
    // the dispatch object that is no rule are passed over.
    CHECK_EQ(listed, joined({"kORVANE | c:\\users\\ivan petrov\\appdata\\local\\zentrova\\korvane\\bootstrap\\bin\\JAVA.EXE",
                             "Korvane (OUTBOUND) | " + kJavaUtf8, " | " + kJavaUtf8,
                             "\xd0\x9a\xd0\xbe\xd1\x80\xd0\xb2\xd0\xb0\xd0\xbd | "}));
    CHECK_EQ(joined(ledger.journal), joined({}));
    CHECK_BALANCED(outcome);
}

WINE_CASE(firewall, collection_that_cannot_be_enumerated_gives_no_list)
{
    struct Row {
        const char *name;
        stand_in::Enumeration enumeration;
    };
    const Row rows[] = {
        {"enumeration refused", stand_in::Enumeration::Refused},
        {"enumerator without IEnumVARIANT", stand_in::Enumeration::WithoutEnumVariant},
    };
    for (const Row &row : rows) {
        std::printf("    row: %s\n", row.name);
        stand_in::Ledger ledger;
        std::string listed;
        const StandInOutcome outcome = useStandIn(
            ledger, {stand_in::dispatchElement(stand_in::newRule(ledger, L"Korvane", kJava))},
            [&](platform::FirewallPolicy &policy) { listed = described(policy.enumerateRules()); }, row.enumeration);
        CHECK(outcome.opened);
        CHECK_EQ(listed, std::string("no list"));
        CHECK_BALANCED(outcome);
    }
}

WINE_CASE(firewall, added_rule_gets_every_property_in_order_then_is_added_once)
{
    stand_in::Ledger ledger;
    std::vector<VARIANT> existing = {
        stand_in::dispatchElement(stand_in::newRule(ledger, L"Other program", L"C:\\Other\\other.exe")),
    };
    std::string listedAfterwards;
    const StandInOutcome outcome = useStandIn(ledger, std::move(existing), [&](platform::FirewallPolicy &policy) {
        policy.addRule(javaRule(platform::FirewallDirection::Inbound));
        policy.addRule(javaRule(platform::FirewallDirection::Outbound));
        listedAfterwards = described(policy.enumerateRules());
    });

    CHECK(outcome.opened);
    CHECK_EQ(joined(ledger.journal), joined({
                                         "new rule 2",
                                         "rule 2: Name = Korvane",
                                         "rule 2: ApplicationName = " + kJavaUtf8,
                                         "rule 2: Action = 1",
                                         "rule 2: Direction = 1",
                                         "rule 2: Enabled = VARIANT_TRUE",
                                         "add rule 2",
                                         "new rule 3",
                                         "rule 3: Name = Korvane (Outbound)",
                                         "rule 3: ApplicationName = " + kJavaUtf8,
                                         "rule 3: Action = 1",
                                         "rule 3: Direction = 2",
                                         "rule 3: Enabled = VARIANT_TRUE",
                                         "add rule 3",
                                     }));
    // The objects added are the ones filled in: the collection lists them with what was set.
    CHECK_EQ(listedAfterwards, joined({"Other program | C:\\Other\\other.exe", "Korvane | " + kJavaUtf8,
                                       "Korvane (Outbound) | " + kJavaUtf8}));
    CHECK_BALANCED(outcome);
}

WINE_CASE(firewall, rule_object_that_cannot_be_made_adds_nothing)
{
    stand_in::Ledger ledger;
    const StandInOutcome outcome = useStandIn(
        ledger, {}, [](platform::FirewallPolicy &policy) { policy.addRule(javaRule(platform::FirewallDirection::Inbound)); },
        stand_in::Enumeration::Works, REGDB_E_CLASSNOTREG);
    CHECK(outcome.opened);
    CHECK_EQ(joined(ledger.journal), joined({}));
    CHECK_BALANCED(outcome);
}

// Wine's own policy object: it is created, hands out its collection and takes both rules without
// a fault. Wine 8 neither enumerates that collection (E_NOTIMPL) nor keeps what is added, so
// nothing is said here about what it lists.
namespace {

constexpr int kNoCom = -1;

struct PolicyOutcome {
    bool opened = false;
    support::ComState whileOpen = support::ComState::Unknown;
    support::ComState afterRelease = support::ComState::Unknown;
    // After the thread ended its own initialisation: "not initialised" unless a count was left over.
    support::ComState afterOwnEnd = support::ComState::Unknown;
};

// On a thread of its own with COM set up as given: open the system's policy, list and add the two
// rules, release it, then end the thread's own initialisation.
PolicyOutcome useSystemPolicyOnThread(int initFlags)
{
    PolicyOutcome outcome;
    std::thread worker([&] {
        const bool initialised = initFlags != kNoCom && SUCCEEDED(CoInitializeEx(nullptr, static_cast<DWORD>(initFlags)));
        {
            auto policy = platform::createFirewallPolicy();
            outcome.opened = policy->open();
            outcome.whileOpen = support::comState();
            if (outcome.opened) {
                policy->enumerateRules();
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

WINE_CASE(firewall, com_is_balanced_around_the_system_policy)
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
        const PolicyOutcome outcome = useSystemPolicyOnThread(row.initFlags);
        CHECK_EQ(outcome.opened, row.opens);
        CHECK_EQ(support::describe(outcome.whileOpen), support::describe(row.whileOpen));
        CHECK_EQ(support::describe(outcome.afterRelease), support::describe(row.afterRelease));
        CHECK_EQ(support::describe(outcome.afterOwnEnd), support::describe(ComState::NotInitialised));
    }
}
