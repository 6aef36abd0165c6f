#pragma once

// A stand-in for the Windows Firewall rule collection, written as plain COM objects: a collection
// that enumerates the elements it is given and keeps the rules added to it, and rule objects that
// note every property set on them. A ledger shared by all of them records those calls in order and
// counts the objects still referenced. Objects stay allocated until the ledger goes, so a call on
// an object after its last release is counted rather than touching freed memory.
#include "platform/win/firewall_win.h"

#include <windows.h>
#include <oaidl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stand_in {

class Disposable
{
public:
    virtual ~Disposable() = default;
    // Gives up what the object holds once its last reference is released.
    virtual void dispose() {}
};

struct Ledger {
    std::vector<std::string> journal;
    int liveObjects = 0;
    int usesAfterLastRelease = 0;
    int rulesMade = 0;
    std::vector<std::unique_ptr<Disposable>> objects;
};

// A rule object with the given name and program; an absent value reads as a null string. The
// caller holds the one reference.
INetFwRule *newRule(Ledger &ledger, std::optional<std::wstring> name, std::optional<std::wstring> application);
// A dispatch object that is no firewall rule.
IDispatch *newForeignObject(Ledger &ledger);

enum class Enumeration { Works, Refused, WithoutEnumVariant };

// The collection, holding its own copy of each element; the caller holds the one reference.
INetFwRules *newRuleCollection(Ledger &ledger, const std::vector<VARIANT> &elements,
                               Enumeration enumeration = Enumeration::Works);

// The firewall code's COM objects taken from the stand-ins: this collection, and new rules from the
// ledger (failing with the given result when it is one).
platform::FirewallComObjects objectsFor(Ledger &ledger, INetFwRules *collection, HRESULT newRuleResult = S_OK);

VARIANT dispatchElement(IDispatch *object); // takes over the caller's reference
VARIANT stringElement(const wchar_t *text);
void clearElements(std::vector<VARIANT> &elements);

} // namespace stand_in
