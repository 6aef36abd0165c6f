// Firewall rules through the Windows Firewall COM objects. COM is initialised on open and ended
// on destruction, after every object taken from it has been released.
#include "platform/win/firewall_win.h"

#include <oleauto.h>

#include <utility>

namespace platform {
namespace {

// {E2B3C97F-6AE1-41AC-817A-F6F92166D7DD} and {2C5BC43E-3369-4C33-AB0C-BE9469677AF4}. The interface
// IDs come from the headers through __uuidof: MinGW-w64's uuid library does not carry the firewall ones.
const CLSID kClsidNetFwPolicy2 = {0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};
const CLSID kClsidNetFwRule = {0x2C5BC43E, 0x3369, 0x4C33, {0xAB, 0x0C, 0xBE, 0x94, 0x69, 0x67, 0x7A, 0xF4}};

std::wstring takeString(BSTR text)
{
    std::wstring value = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return value;
}

class Bstr
{
public:
    explicit Bstr(const std::wstring &text) : m_text(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(m_text); }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

class WinFirewallPolicy final : public FirewallPolicy
{
public:
    explicit WinFirewallPolicy(FirewallComObjects objects) : m_objects(std::move(objects)) {}

    ~WinFirewallPolicy() override
    {
        if (m_rules)
            m_rules->Release();
        if (m_comInitialised)
            CoUninitialize();
    }

    bool open() override
    {
        // S_FALSE (already initialised in this mode) succeeds and must be balanced as well.
        if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
            return false;
        m_comInitialised = true;
        return SUCCEEDED(m_objects.ruleCollection(&m_rules)) && m_rules;
    }

    std::optional<std::vector<FirewallRuleIdentity>> enumerateRules() override
    {
        IUnknown *enumerator = nullptr;
        if (FAILED(m_rules->get__NewEnum(&enumerator)) || !enumerator)
            return std::nullopt;
        IEnumVARIANT *variants = nullptr;
        const HRESULT query = enumerator->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void **>(&variants));
        enumerator->Release();
        if (FAILED(query) || !variants)
            return std::nullopt;

        std::vector<FirewallRuleIdentity> identities;
        VARIANT element;
        VariantInit(&element);
        ULONG fetched = 0;
        while (variants->Next(1, &element, &fetched) == S_OK && fetched == 1) {
            INetFwRule *rule = nullptr;
            if (element.vt == VT_DISPATCH && element.pdispVal
                && SUCCEEDED(element.pdispVal->QueryInterface(__uuidof(INetFwRule), reinterpret_cast<void **>(&rule)))) {
                identities.push_back(identityOf(rule));
                rule->Release();
            }
            VariantClear(&element);
        }
        variants->Release();
        return identities;
    }

    void addRule(const FirewallRule &rule) override
    {
        INetFwRule *created = nullptr;
        if (FAILED(m_objects.newRule(&created)) || !created)
            return;
        const Bstr name(rule.name);
        const Bstr application(rule.applicationName);
        created->put_Name(name);
        created->put_ApplicationName(application);
        created->put_Action(static_cast<NET_FW_ACTION>(rule.action));
        created->put_Direction(static_cast<NET_FW_RULE_DIRECTION>(rule.direction));
        created->put_Enabled(rule.enabled ? VARIANT_TRUE : VARIANT_FALSE);
        m_rules->Add(created);
        created->Release();
    }

private:
    static FirewallRuleIdentity identityOf(INetFwRule *rule)
    {
        FirewallRuleIdentity identity;
        BSTR text = nullptr;
        if (SUCCEEDED(rule->get_Name(&text)))
            identity.name = takeString(text);
        text = nullptr;
        if (SUCCEEDED(rule->get_ApplicationName(&text)))
            identity.applicationName = takeString(text);
        return identity;
    }

    FirewallComObjects m_objects;
    bool m_comInitialised = false;
    INetFwRules *m_rules = nullptr;
};

} // namespace

FirewallComObjects FirewallComObjects::system()
{
    FirewallComObjects objects;
    objects.ruleCollection = [](INetFwRules **rules) {
        INetFwPolicy2 *policy = nullptr;
        HRESULT result = CoCreateInstance(kClsidNetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                          reinterpret_cast<void **>(&policy));
        if (FAILED(result))
            return result;
        // The collection keeps what it needs of the policy: it stays usable once the policy is released.
        result = policy->get_Rules(rules);
        policy->Release();
        return result;
    };
    objects.newRule = [](INetFwRule **rule) {
        return CoCreateInstance(kClsidNetFwRule, nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwRule),
                                reinterpret_cast<void **>(rule));
    };
    return objects;
}

std::unique_ptr<FirewallPolicy> createFirewallPolicy(FirewallComObjects objects)
{
    return std::make_unique<WinFirewallPolicy>(std::move(objects));
}

std::unique_ptr<FirewallPolicy> createFirewallPolicy()
{
    return createFirewallPolicy(FirewallComObjects::system());
}

} // namespace platform
