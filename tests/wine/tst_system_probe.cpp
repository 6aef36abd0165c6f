// The probes against what Wine reports: an x86-64 machine through IsWow64Process2, the version of
// the prefix's Windows setting, and the update build revision from the registry.
#include "check.h"
#include "support.h"

#include "platform/system_probe.h"

#include <windows.h>

#include <vector>

namespace {

// Compares the probe's answers on the running system with fixed values or with numbers supplied by
// the test support. The revision case also changes what is probed: a guard object writes the
// registry value under this key, and a new probe is then created for each reading, so no state
// held in an earlier probe object can carry over.
const wchar_t *const kCurrentVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

// Sets the machine's "UBR" value for the life of the object and puts back what was there before.
class UbrOverride
{
public:
    UbrOverride()
    {
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                        nullptr, &m_key, nullptr);
        // The first query passes no buffer and gets only the type and byte count; the second fills
        // a buffer of that size.
        DWORD size = 0;
        if (m_key && RegQueryValueExW(m_key, L"UBR", nullptr, &m_type, nullptr, &size) == ERROR_SUCCESS) {
            m_saved.resize(size);
            m_hadValue = RegQueryValueExW(m_key, L"UBR", nullptr, &m_type, m_saved.data(), &size) == ERROR_SUCCESS;
        }
    }
    ~UbrOverride()
    {
        // Without a key nothing was written, so there is nothing to restore or close.
        if (!m_key)
            return;
        // The saved type goes back with the bytes, so a text value does not return as a number. A
        // value that was absent is deleted again.
        if (m_hadValue)
            RegSetValueExW(m_key, L"UBR", 0, m_type, m_saved.data(), static_cast<DWORD>(m_saved.size()));
        else
            RegDeleteValueW(m_key, L"UBR");
        RegCloseKey(m_key);
    }
    bool opened() const { return m_key != nullptr; }
    // Needs an open key, so callers check opened() first.
    bool setNumber(DWORD value)
    {
        return RegSetValueExW(m_key, L"UBR", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value))
            == ERROR_SUCCESS;
    }
    bool setText(const std::wstring &value)
    {
        // The size is in bytes and includes the terminating null: "2364" takes (4 + 1) * 2 = 10
        // bytes.
        return RegSetValueExW(m_key, L"UBR", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)))
            == ERROR_SUCCESS;
    }
    bool remove()
    {
        const LONG result = RegDeleteValueW(m_key, L"UBR");
        // An absent value already is the wanted state, so a machine that starts without one passes
        // too.
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }

private:
    HKEY m_key = nullptr;
    DWORD m_type = 0;
    std::vector<BYTE> m_saved;
    bool m_hadValue = false;
};

// A failed probe becomes 0xFFFFFFFF, which keeps it apart from revision 0, the result expected for
// a missing or non-numeric value.
std::uint32_t probedRevision()
{
    const auto version = platform::createSystemProbe()->probeWindowsVersion();
    return version ? version->revision : 0xFFFFFFFFu;
}

} // namespace

WINE_CASE(system_probe, machine_is_x86_64_through_IsWow64Process2)
{
    const platform::MachineRecord record = platform::createSystemProbe()->probeMachine();
    CHECK_EQ(record.processorArchitecture, std::uint16_t(platform::ProcessorArchitectureAmd64));
    CHECK(record.hasIsWow64Process2);
    CHECK(record.isWow64Process2Succeeded);
    CHECK_EQ(record.nativeMachine, std::uint16_t(platform::ImageFileMachineAmd64));
    // A native 64-bit process is no WOW64 guest: its process machine reads "unknown".
    CHECK_EQ(record.processMachine, std::uint16_t(platform::ImageFileMachineUnknown));
}

WINE_CASE(system_probe, windows_version_of_the_prefix)
{
    const support::ExpectedWindows &expected = support::expectedWindows();
    CHECK(expected.given);
    const auto version = platform::createSystemProbe()->probeWindowsVersion();
    CHECK(version.has_value());
    CHECK_EQ(version->major, expected.major);
    CHECK_EQ(version->minor, expected.minor);
    CHECK_EQ(version->build, expected.build);
}

WINE_CASE(system_probe, update_build_revision_from_registry)
{
    UbrOverride ubr;
    CHECK(ubr.opened());

    CHECK(ubr.remove());
    CHECK_EQ(probedRevision(), 0u);

    CHECK(ubr.setNumber(3803));
    CHECK_EQ(probedRevision(), 3803u);

    CHECK(ubr.setText(L"2364"));
    CHECK_EQ(probedRevision(), 2364u);

    // The whole text must be a number: "12a" has to give 0, where a parser that stops at the first
    // letter would give 12.
    const std::wstring notNumbers[] = {L"12a", L"", L"x"};
    for (const std::wstring &text : notNumbers) {
        CHECK(ubr.setText(text));
        CHECK_EQ(probedRevision(), 0u);
    }
}
