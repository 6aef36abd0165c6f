/*
 * Builds COM objects that act as firewall rules, a rule collection and its enumerator, and writes
 * down what is done to them. Each factory moves a new object into the ledger, which owns its
 * memory, and returns a raw pointer with one reference. That count decides when an object gives up
 * its elements, not when it is deleted. objectsFor plugs the collection and the making of rules
 * into the callbacks the platform code takes. The ledger must outlive every pointer handed out,
 * and since nothing here is locked, calls must not overlap.
 */
#include "firewall_stand_in.h"

#include "check.h"

#include <oleauto.h>

#include <string>
#include <utility>

namespace stand_in {
namespace {

// Reference counting against the ledger, shared by every stand-in object.
class Counted : public Disposable
{
public:
    // The count starts at 1 for the creator, so a factory does not call AddRef on what it returns.
    explicit Counted(Ledger &ledger) : m_ledger(ledger) { ++m_ledger.liveObjects; }

    ULONG addRef()
    {
        // A count of zero is final: the call is noted and the object is not revived, so it cannot
        // be disposed of twice.
        if (m_references == 0) {
            ++m_ledger.usesAfterLastRelease;
            return 0;
        }
        return ++m_references;
    }

    ULONG release()
    {
        if (m_references == 0) {
            ++m_ledger.usesAfterLastRelease;
            return 0;
        }
        if (--m_references == 0) {
            --m_ledger.liveObjects;
            dispose();
        }
        return m_references;
    }

protected:
    Ledger &m_ledger;

private:
    ULONG m_references = 1;
};

// Moves ownership to the ledger. The raw pointer is taken first because the move empties the
// unique_ptr; it stays valid when the vector grows, since only the owning pointers move and not
// the objects.
template <typename Object>
Object *adopt(Ledger &ledger, std::unique_ptr<Object> object)
{
    Object *raw = object.get();
    ledger.objects.push_back(std::move(object));
    return raw;
}

// The IDispatch part of the stand-ins: nobody here calls through it.
#define STAND_IN_DISPATCH                                                                            \
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override                                 \
    {                                                                                                \
        *count = 0;                                                                                  \
        return S_OK;                                                                                 \
    }                                                                                                \
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }  \
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override       \
    {                                                                                                \
        return E_NOTIMPL;                                                                            \
    }                                                                                                \
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *, UINT *) \
        override                                                                                     \
    {                                                                                                \
        return E_NOTIMPL;                                                                            \
    }

// Counted is not derived from IUnknown, so its functions cannot override the interface's own. Each
// COM class repeats these two forwarders to join them.
#define STAND_IN_REFERENCES                                                                          \
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }                                   \
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

// Answers with the same pointer for every offered id. This relies on the COM interface being the
// first base of the class, so that the object's address is also that of its interface. A query on
// an object already released still succeeds, but its AddRef is counted as a late use.
template <typename Interface>
HRESULT answerQuery(Interface *self, REFIID asked, void **object, std::initializer_list<IID> offered)
{
    *object = nullptr;
    for (const IID &id : offered) {
        if (IsEqualIID(asked, id)) {
            self->AddRef();
            *object = self;
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

// A property the code under test has no business with.
#define STAND_IN_UNUSED_PROPERTY(Name, Type)                                                         \
    HRESULT STDMETHODCALLTYPE get_##Name(Type *) override { return E_NOTIMPL; }                     \
    HRESULT STDMETHODCALLTYPE put_##Name(Type) override { return E_NOTIMPL; }

// Keeps a null string apart from an empty one: null becomes nullopt and shows as "(none)" in the
// journal. The length comes from the BSTR itself, so embedded null characters survive.
std::optional<std::wstring> textOf(BSTR text)
{
    if (!text)
        return std::nullopt;
    return std::wstring(text, SysStringLen(text));
}

// Allocates a new string on each call, which the caller has to free with SysFreeString. An absent
// value is a null string with S_OK, not an error.
HRESULT handOut(const std::optional<std::wstring> &value, BSTR *text)
{
    *text = value ? SysAllocStringLen(value->data(), static_cast<UINT>(value->size())) : nullptr;
    return S_OK;
}

// Name and program can be read back after they are set. Direction, Enabled and Action are only
// noted, and reading them gives E_NOTIMPL.
class Rule final : public INetFwRule, public Counted
{
public:
    // The serial comes from the ledger's counter and starts at 1. Rules a case makes itself take
    // numbers too: after one such rule, the first one made through the callback is rule 2.
    Rule(Ledger &ledger, std::optional<std::wstring> name, std::optional<std::wstring> application)
        : Counted(ledger), m_serial(++ledger.rulesMade), m_name(std::move(name)), m_application(std::move(application))
    {
    }

    int serial() const { return m_serial; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void **object) override
    {
        return answerQuery(this, asked, object, {IID_IUnknown, IID_IDispatch, __uuidof(INetFwRule)});
    }
    STAND_IN_REFERENCES
    STAND_IN_DISPATCH

    HRESULT STDMETHODCALLTYPE get_Name(BSTR *name) override { return handOut(m_name, name); }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override
    {
        m_name = textOf(name);
        note("Name", check::toUtf8(m_name.value_or(L"(none)")));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ApplicationName(BSTR *application) override { return handOut(m_application, application); }
    HRESULT STDMETHODCALLTYPE put_ApplicationName(BSTR application) override
    {
        m_application = textOf(application);
        note("ApplicationName", check::toUtf8(m_application.value_or(L"(none)")));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Direction(NET_FW_RULE_DIRECTION *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Direction(NET_FW_RULE_DIRECTION direction) override
    {
        note("Direction", std::to_string(direction));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override
    {
        // VARIANT_TRUE is -1. A plain 1 is written as "1", so a check can tell a C++ true passed
        // by mistake from the proper value.
        note("Enabled", enabled == VARIANT_TRUE ? "VARIANT_TRUE" : std::to_string(enabled));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Action(NET_FW_ACTION *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Action(NET_FW_ACTION action) override
    {
        note("Action", std::to_string(action));
        return S_OK;
    }

    // INetFwRule declares all of these as pure virtual, so the class could not be instantiated
    // without them. Setting one fails and leaves no trace in the journal.
    STAND_IN_UNUSED_PROPERTY(Description, BSTR)
    STAND_IN_UNUSED_PROPERTY(ServiceName, BSTR)
    STAND_IN_UNUSED_PROPERTY(Protocol, LONG)
    STAND_IN_UNUSED_PROPERTY(LocalPorts, BSTR)
    STAND_IN_UNUSED_PROPERTY(RemotePorts, BSTR)
    STAND_IN_UNUSED_PROPERTY(LocalAddresses, BSTR)
    STAND_IN_UNUSED_PROPERTY(RemoteAddresses, BSTR)
    STAND_IN_UNUSED_PROPERTY(IcmpTypesAndCodes, BSTR)
    STAND_IN_UNUSED_PROPERTY(Interfaces, VARIANT)
    STAND_IN_UNUSED_PROPERTY(InterfaceTypes, BSTR)
    STAND_IN_UNUSED_PROPERTY(Grouping, BSTR)
    STAND_IN_UNUSED_PROPERTY(Profiles, LONG)
    STAND_IN_UNUSED_PROPERTY(EdgeTraversal, VARIANT_BOOL)

private:
    // Gives lines such as "rule 2: Enabled = VARIANT_TRUE"; checks compare this text, so its form
    // matters.
    void note(const char *property, const std::string &value)
    {
        m_ledger.journal.push_back("rule " + std::to_string(m_serial) + ": " + property + " = " + value);
    }

    int m_serial;
    std::optional<std::wstring> m_name;
    std::optional<std::wstring> m_application;
};

// Passes as a dispatch element but refuses the query for INetFwRule, the case of a collection
// element that is not a rule.
class ForeignObject final : public IDispatch, public Counted
{
public:
    using Counted::Counted;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void **object) override
    {
        return answerQuery(this, asked, object, {IID_IUnknown, IID_IDispatch});
    }
    STAND_IN_REFERENCES
    STAND_IN_DISPATCH
};

// Copies of the elements, each released when the holder is disposed of.
class Elements
{
public:
    explicit Elements(const std::vector<VARIANT> &elements)
    {
        for (const VARIANT &element : elements)
            append(element);
    }

    void append(const VARIANT &element)
    {
        VARIANT copy;
        // VariantCopy clears its destination first, so the destination must be a valid, empty
        // VARIANT.
        VariantInit(&copy);
        // Adds a reference to an object or duplicates a string, so the caller still owns and
        // clears its own element.
        VariantCopy(&copy, const_cast<VARIANT *>(&element)); // only read
        m_items.push_back(copy);
    }

    void clear() { clearElements(m_items); }
    const std::vector<VARIANT> &items() const { return m_items; }

private:
    // VARIANT has no destructor, so destroying the vector releases nothing. The holder must call
    // clear from its dispose.
    std::vector<VARIANT> m_items;
};

// Walks a copy of the elements taken when it was made, so rules added to the collection later do
// not appear. It holds its own references to them until its last release.
class Enumerator final : public IEnumVARIANT, public Counted
{
public:
    Enumerator(Ledger &ledger, const std::vector<VARIANT> &elements, bool offersEnumVariant)
        : Counted(ledger), m_elements(elements), m_offersEnumVariant(offersEnumVariant)
    {
    }

    void dispose() override { m_elements.clear(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void **object) override
    {
        // Without IEnumVARIANT the object still arrives as an IUnknown, and the failure comes only
        // at the caller's next query.
        if (!m_offersEnumVariant)
            return answerQuery(this, asked, object, {IID_IUnknown});
        return answerQuery(this, asked, object, {IID_IUnknown, IID_IEnumVARIANT});
    }
    STAND_IN_REFERENCES

    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT *elements, ULONG *fetched) override
    {
        ULONG given = 0;
        // With three elements, Next(2) gives two and S_OK, the next Next(2) gives one and S_FALSE,
        // and a further call gives none and S_FALSE.
        for (; given < wanted && m_position < m_elements.items().size(); ++given, ++m_position) {
            // The caller's slots may hold anything, and VariantCopy would try to clear what it
            // finds there.
            VariantInit(&elements[given]);
            VariantCopy(&elements[given], const_cast<VARIANT *>(&m_elements.items()[m_position]));
        }
        if (fetched)
            *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override
    {
        // The position may pass the end: Skip(5) over three elements gives S_FALSE, and Next then
        // yields nothing until Reset.
        m_position += count;
        return m_position <= m_elements.items().size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT **) override { return E_NOTIMPL; }

private:
    Elements m_elements;
    bool m_offersEnumVariant;
    size_t m_position = 0;
};

// Supports counting, adding and enumerating; Remove and Item give E_NOTIMPL. How enumeration
// behaves is fixed when the collection is made.
class RuleCollection final : public INetFwRules, public Counted
{
public:
    RuleCollection(Ledger &ledger, const std::vector<VARIANT> &elements, Enumeration enumeration)
        : Counted(ledger), m_elements(elements), m_enumeration(enumeration)
    {
    }

    // Drops only the collection's own references; a rule that someone else still holds stays live.
    void dispose() override { m_elements.clear(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void **object) override
    {
        return answerQuery(this, asked, object, {IID_IUnknown, IID_IDispatch, __uuidof(INetFwRules)});
    }
    STAND_IN_REFERENCES
    STAND_IN_DISPATCH

    HRESULT STDMETHODCALLTYPE get_Count(LONG *count) override
    {
        *count = static_cast<LONG>(m_elements.items().size());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Add(INetFwRule *rule) override
    {
        // The pointer is looked up among the ledger's objects before its serial is read, so any
        // other rule is noted as foreign and still added.
        const Rule *ours = findRule(rule);
        m_ledger.journal.push_back(ours ? "add rule " + std::to_string(ours->serial()) : std::string("add a foreign rule"));
        VARIANT element;
        // This VARIANT only borrows the caller's pointer. append takes the collection's own
        // reference, so clearing the VARIANT here would release one that belongs to the caller.
        element.vt = VT_DISPATCH;
        element.pdispVal = rule;
        m_elements.append(element);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Remove(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Item(BSTR, INetFwRule **) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown **enumerator) override
    {
        *enumerator = nullptr;
        // Refused fails here with a null enumerator. The other two modes return a new object with
        // one reference, which the caller releases.
        if (m_enumeration == Enumeration::Refused)
            return E_NOTIMPL;
        *enumerator = static_cast<IEnumVARIANT *>(adopt(
            m_ledger, std::make_unique<Enumerator>(m_ledger, m_elements.items(),
                                                   m_enumeration != Enumeration::WithoutEnumVariant)));
        return S_OK;
    }

private:
    // Only the ledger's own objects are looked at as C++ objects: a foreign one may not be one.
    const Rule *findRule(const INetFwRule *rule) const
    {
        for (const std::unique_ptr<Disposable> &object : m_ledger.objects) {
            // Gives null for collections, enumerators and foreign objects. Rules already released
            // are still found, as the ledger keeps them.
            const Rule *candidate = dynamic_cast<const Rule *>(object.get());
            if (candidate && static_cast<const INetFwRule *>(candidate) == rule)
                return candidate;
        }
        return nullptr;
    }

    Elements m_elements;
    Enumeration m_enumeration;
};

} // namespace

INetFwRule *newRule(Ledger &ledger, std::optional<std::wstring> name, std::optional<std::wstring> application)
{
    return adopt(ledger, std::make_unique<Rule>(ledger, std::move(name), std::move(application)));
}

IDispatch *newForeignObject(Ledger &ledger)
{
    return adopt(ledger, std::make_unique<ForeignObject>(ledger));
}

INetFwRules *newRuleCollection(Ledger &ledger, const std::vector<VARIANT> &elements, Enumeration enumeration)
{
    return adopt(ledger, std::make_unique<RuleCollection>(ledger, elements, enumeration));
}

// The callbacks borrow the ledger and the collection without holding a reference, so both must
// outlive the returned object.
platform::FirewallComObjects objectsFor(Ledger &ledger, INetFwRules *collection, HRESULT newRuleResult)
{
    platform::FirewallComObjects objects;
    objects.ruleCollection = [collection](INetFwRules **rules) {
        // Each call hands out a reference of its own, which the receiver releases; the case keeps
        // the one it got from newRuleCollection.
        collection->AddRef();
        *rules = collection;
        return S_OK;
    };
    objects.newRule = [&ledger, newRuleResult](INetFwRule **rule) {
        *rule = nullptr;
        // Tested before anything is made, so a refused rule uses up no serial and leaves no
        // journal line.
        if (FAILED(newRuleResult))
            return newRuleResult;
        *rule = newRule(ledger, std::nullopt, std::nullopt);
        // newRule has just raised rulesMade, so the number is the new rule's serial and matches
        // its later "rule N" lines.
        ledger.journal.push_back("new rule " + std::to_string(ledger.rulesMade));
        return S_OK;
    };
    return objects;
}

// Adds no reference, so clearing the element gives up the caller's. A new rule wrapped here has
// one reference, two once a collection has copied the element, one after clearElements, and none
// when the collection is released.
VARIANT dispatchElement(IDispatch *object)
{
    VARIANT element;
    VariantInit(&element);
    element.vt = VT_DISPATCH;
    element.pdispVal = object;
    return element;
}

// The element owns a newly allocated string, which must be freed through clearElements.
VARIANT stringElement(const wchar_t *text)
{
    VARIANT element;
    VariantInit(&element);
    element.vt = VT_BSTR;
    element.bstrVal = SysAllocString(text);
    return element;
}

// VariantClear releases an object or frees a string according to the element's type. Emptying the
// vector as well makes a second call harmless.
void clearElements(std::vector<VARIANT> &elements)
{
    for (VARIANT &element : elements)
        VariantClear(&element);
    elements.clear();
}

} // namespace stand_in
