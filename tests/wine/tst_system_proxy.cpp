// The system-proxy seam against the current user's Internet settings in Wine's registry: the
// connection settings record is written the way the system's own settings page stores it (version,
// counter, flags, then the proxy list, bypass list and configuration-script address, each with its
// length), and the seam is asked for a few addresses.
#include "check.h"

#include "platform/system_proxy.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

const wchar_t *const kConnections = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
const wchar_t *const kSettingsValue = L"DefaultConnectionSettings";

const DWORD kDirect = 0x1;
const DWORD kFixedProxy = 0x2;
const DWORD kAutoDetect = 0x8;

void appendDword(std::vector<BYTE> &record, DWORD value)
{
    const BYTE *bytes = reinterpret_cast<const BYTE *>(&value);
    record.insert(record.end(), bytes, bytes + sizeof value);
}

void appendText(std::vector<BYTE> &record, const std::string &text)
{
    appendDword(record, DWORD(text.size()));
    record.insert(record.end(), text.begin(), text.end());
}

// Replaces the user's connection settings for one case and puts the previous record back after it.
class ConnectionSettings
{
public:
    ConnectionSettings()
    {
        DWORD size = 0;
        m_hadRecord = RegGetValueW(HKEY_CURRENT_USER, kConnections, kSettingsValue, RRF_RT_REG_BINARY, nullptr,
                                   nullptr, &size) == ERROR_SUCCESS;
        if (m_hadRecord) {
            m_previous.resize(size);
            RegGetValueW(HKEY_CURRENT_USER, kConnections, kSettingsValue, RRF_RT_REG_BINARY, nullptr,
                         m_previous.data(), &size);
        }
    }

    ~ConnectionSettings()
    {
        if (m_hadRecord)
            write(m_previous);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, kConnections, kSettingsValue);
    }

    bool set(DWORD flags, const std::string &proxy, const std::string &bypass)
    {
        std::vector<BYTE> record;
        appendDword(record, 0x46);  // version of the record
        appendDword(record, 1);     // change counter
        appendDword(record, flags);
        appendText(record, proxy);
        appendText(record, bypass);
        appendText(record, std::string());  // no configuration script
        record.resize(record.size() + 32, 0);
        return write(record);
    }

    bool remove() { return RegDeleteKeyValueW(HKEY_CURRENT_USER, kConnections, kSettingsValue) != ERROR_ACCESS_DENIED; }

private:
    bool write(const std::vector<BYTE> &record)
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
            != ERROR_SUCCESS)
            return false;
        const bool written = RegSetValueExW(key, kSettingsValue, 0, REG_BINARY, record.data(), DWORD(record.size()))
                             == ERROR_SUCCESS;
        RegCloseKey(key);
        return written;
    }

    bool m_hadRecord = false;
    std::vector<BYTE> m_previous;
};

std::wstring proxyFor(const std::wstring &url)
{
    return platform::createSystemProxy()->proxyFor(url);
}

} // namespace

WINE_CASE(system_proxy, fixed_server_with_bypass_list)
{
    ConnectionSettings settings;
    CHECK(settings.set(kDirect | kFixedProxy, "127.0.0.1:3128", "*.korvane.test;<local>"));
    CHECK_EQ(proxyFor(L"https://downloads.example.org/files/package.zip?sig=ab%3D"), std::wstring(L"127.0.0.1:3128"));
    CHECK_EQ(proxyFor(L"http://downloads.example.org/"), std::wstring(L"127.0.0.1:3128"));
    CHECK_EQ(proxyFor(L"https://bootstrap.korvane.test/v1/vcs/bootstrap/package"), std::wstring());
    CHECK_EQ(proxyFor(L"https://intranet/files/runner.exe"), std::wstring());
}

WINE_CASE(system_proxy, server_per_scheme)
{
    ConnectionSettings settings;
    CHECK(settings.set(kDirect | kFixedProxy, "http=plain.corp:80;https=secure.corp:8443", ""));
    CHECK_EQ(proxyFor(L"https://downloads.example.org/package.zip"), std::wstring(L"secure.corp:8443"));
    CHECK_EQ(proxyFor(L"http://downloads.example.org/package.zip"), std::wstring(L"plain.corp:80"));
}

// The proxy switched off keeps its server in the record: it must not be used.
WINE_CASE(system_proxy, switched_off)
{
    ConnectionSettings settings;
    CHECK(settings.set(kDirect, "127.0.0.1:3128", "<local>"));
    CHECK_EQ(proxyFor(L"https://downloads.example.org/package.zip"), std::wstring());
}

// Automatic detection finds no configuration here: the fixed server applies when one is set, and a
// direct connection otherwise, without an error.
WINE_CASE(system_proxy, detection_without_answer)
{
    ConnectionSettings settings;
    CHECK(settings.set(kDirect | kAutoDetect, "", ""));
    CHECK_EQ(proxyFor(L"https://downloads.example.org/package.zip"), std::wstring());
    CHECK(settings.set(kDirect | kFixedProxy | kAutoDetect, "127.0.0.1:3128", ""));
    CHECK_EQ(proxyFor(L"https://downloads.example.org/package.zip"), std::wstring(L"127.0.0.1:3128"));
    // No record at all: the system's default, detection on.
    CHECK(settings.remove());
    CHECK_EQ(proxyFor(L"https://downloads.example.org/package.zip"), std::wstring());
}
