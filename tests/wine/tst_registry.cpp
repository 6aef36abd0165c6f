// The registry seam against Wine's registry: every case works below a key of its own under
// HKEY_CURRENT_USER and checks the result with the plain registry calls as well.
#include "check.h"

#include "platform/registry.h"

#include <windows.h>

#include <string>

namespace {

const std::wstring kHive = L"HKEY_CURRENT_USER";

// A key of its own below HKEY_CURRENT_USER, deleted with everything below it at the end.
class ScratchKey
{
public:
    ScratchKey()
        : m_subKey(L"Software\\KorvaneWineTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-"
                   + std::to_wstring(++s_counter))
    {
    }
    ~ScratchKey() { RegDeleteTreeW(HKEY_CURRENT_USER, m_subKey.c_str()); }
    std::wstring path(const std::wstring &below = {}) const
    {
        return kHive + L"\\" + subKey(below);
    }
    std::wstring subKey(const std::wstring &below = {}) const
    {
        return below.empty() ? m_subKey : m_subKey + L"\\" + below;
    }

private:
    static inline unsigned s_counter = 0;
    std::wstring m_subKey;
};

bool keyExists(const std::wstring &subKey)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// The value as the registry holds it: its type and its text (strings only).
struct RawValue {
    bool found = false;
    DWORD type = REG_NONE;
    std::wstring text;
};

RawValue rawValue(const std::wstring &subKey, const wchar_t *name)
{
    RawValue value;
    wchar_t buffer[512] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    value.found = RegGetValueW(HKEY_CURRENT_USER, subKey.c_str(), name, RRF_RT_ANY, &value.type, buffer, &size)
        == ERROR_SUCCESS;
    if (value.found && value.type == REG_SZ)
        value.text = buffer;
    return value;
}

} // namespace

WINE_CASE(registry, write_then_read_and_exists)
{
    ScratchKey scratch;
    const auto registry = platform::createRegistry();
    // Cyrillic letters as in a user folder name; the value is stored as UTF-16 text.
    const std::wstring folder = L"C:\\Users\\\u041f\u043e\u043b\u044c\u0437\u043e\u0432\u0430\u0442\u0435\u043b\u044c\\AppData\\Local\\Zentrova\\Korvane";
    registry->writeString(scratch.path(), L"InstallationRoot", folder);

    CHECK(registry->valueExists(scratch.path(), L"InstallationRoot"));
    CHECK_EQ(registry->readString(scratch.path(), L"InstallationRoot"), folder);
    const RawValue raw = rawValue(scratch.subKey(), L"InstallationRoot");
    CHECK(raw.found);
    CHECK_EQ(raw.type, DWORD(REG_SZ));
    CHECK_EQ(raw.text, folder);

    // Writing again replaces the value.
    registry->writeString(scratch.path(), L"InstallationRoot", L"D:\\Apps\\Korvane");
    CHECK_EQ(registry->readString(scratch.path(), L"InstallationRoot"), std::wstring(L"D:\\Apps\\Korvane"));
}

WINE_CASE(registry, number_is_a_dword_read_back_as_its_text)
{
    ScratchKey scratch;
    const auto registry = platform::createRegistry();
    registry->writeNumber(scratch.path(), L"EstimatedSize", 4294967295u);

    const RawValue raw = rawValue(scratch.subKey(), L"EstimatedSize");
    CHECK(raw.found);
    CHECK_EQ(raw.type, DWORD(REG_DWORD));
    CHECK_EQ(registry->readString(scratch.path(), L"EstimatedSize"), std::wstring(L"4294967295"));
}

WINE_CASE(registry, write_creates_missing_parent_keys)
{
    ScratchKey scratch;
    const auto registry = platform::createRegistry();
    CHECK(!keyExists(scratch.subKey()));
    registry->writeString(scratch.path(L"korvix\\shell\\open\\command"), L".", L"\"C:\\K\\Korvane.exe\" --handle-url=\"%1\"");
    CHECK(keyExists(scratch.subKey(L"korvix\\shell\\open")));
    CHECK_EQ(registry->readString(scratch.path(L"korvix\\shell\\open\\command"), L"."),
             std::wstring(L"\"C:\\K\\Korvane.exe\" --handle-url=\"%1\""));
}

WINE_CASE(registry, dot_names_the_default_value)
{
    ScratchKey scratch;
    const auto registry = platform::createRegistry();
    CHECK(!registry->valueExists(scratch.path(), L"."));
    registry->writeString(scratch.path(), L".", L"URL:Korvane Protocol");

    CHECK(registry->valueExists(scratch.path(), L"."));
    CHECK_EQ(registry->readString(scratch.path(), L"."), std::wstring(L"URL:Korvane Protocol"));
    // Stored as the unnamed value, not as a value called ".".
    CHECK_EQ(rawValue(scratch.subKey(), L"").text, std::wstring(L"URL:Korvane Protocol"));
    CHECK(!rawValue(scratch.subKey(), L".").found);
}

WINE_CASE(registry, empty_string_value_exists)
{
    ScratchKey scratch;
    const auto registry = platform::createRegistry();
    registry->writeString(scratch.path(), L"URL Protocol", L"");
    CHECK(registry->valueExists(scratch.path(), L"URL Protocol"));
    CHECK_EQ(registry->readString(scratch.path(), L"URL Protocol"), std::wstring());
    CHECK(rawValue(scratch.subKey(), L"URL Protocol").found);
}

WINE_CASE(registry, missing_value_and_missing_key_read_as_absent)
{
    ScratchKey scratch;
    const auto registry = platform::createRegistry();
    registry->writeString(scratch.path(), L"DisplayName", L"Korvane");

    CHECK(!registry->valueExists(scratch.path(), L"InstallLocation"));
    CHECK_EQ(registry->readString(scratch.path(), L"InstallLocation"), std::wstring());
    CHECK(!registry->valueExists(scratch.path(L"Nowhere"), L"DisplayName"));
    CHECK_EQ(registry->readString(scratch.path(L"Nowhere"), L"DisplayName"), std::wstring());
    // A key without a default value: the default value is absent.
    CHECK(!registry->valueExists(scratch.path(), L"."));
}

WINE_CASE(registry, clear_key_takes_values_and_subkey_chain)
{
    ScratchKey scratch;
    const auto registry = platform::createRegistry();
    const std::wstring scheme = scratch.path(L"korvix");
    registry->writeString(scheme, L"URL Protocol", L"");
    registry->writeString(scheme, L".", L"URL:Korvane Protocol");
    registry->writeString(scratch.path(L"korvix\\shell\\open\\command"), L".", L"\"C:\\K\\Korvane.exe\"");
    registry->writeString(scratch.path(L"sibling"), L"Keep", L"yes");

    registry->clearKey(scheme);

    CHECK(!keyExists(scratch.subKey(L"korvix\\shell\\open\\command")));
    CHECK(!keyExists(scratch.subKey(L"korvix\\shell")));
    CHECK(!keyExists(scratch.subKey(L"korvix")));
    CHECK(!registry->valueExists(scheme, L"URL Protocol"));
    // The parent and its other subkeys stay.
    CHECK(keyExists(scratch.subKey()));
    CHECK_EQ(registry->readString(scratch.path(L"sibling"), L"Keep"), std::wstring(L"yes"));

    // Clearing a key that is not there changes nothing.
    registry->clearKey(scheme);
    CHECK(keyExists(scratch.subKey(L"sibling")));
}

WINE_CASE(registry, hive_alone_or_unknown_hive_is_never_touched)
{
    ScratchKey scratch;
    const auto registry = platform::createRegistry();
    registry->writeString(scratch.path(), L"Keep", L"yes");
    registry->clearKey(L"HKEY_CURRENT_USER");
    registry->clearKey(L"HKEY_CURRENT_USER\\");
    registry->writeString(L"HKEY_NOWHERE\\Software", L"Value", L"x");
    CHECK(!registry->valueExists(L"HKEY_NOWHERE\\Software", L"Value"));
    CHECK_EQ(registry->readString(scratch.path(), L"Keep"), std::wstring(L"yes"));
}
