// The records store on Windows: the registry, through the plain Win32 calls.
#include "platform/registry.h"

#include <windows.h>

#include <string>
#include <vector>

namespace platform {
namespace {

struct KeyLocation {
    HKEY hive = nullptr;
    std::wstring subKey;
};

HKEY hiveNamed(const std::wstring &name)
{
    if (name == L"HKEY_CURRENT_USER" || name == L"HKCU")
        return HKEY_CURRENT_USER;
    if (name == L"HKEY_LOCAL_MACHINE" || name == L"HKLM")
        return HKEY_LOCAL_MACHINE;
    if (name == L"HKEY_CLASSES_ROOT" || name == L"HKCR")
        return HKEY_CLASSES_ROOT;
    if (name == L"HKEY_USERS" || name == L"HKU")
        return HKEY_USERS;
    return nullptr;
}

// "HKEY_CURRENT_USER\Software\X" -> HKEY_CURRENT_USER and "Software\X". An unknown hive, or a
// path naming the hive alone, gives no location: whole hives are never written or cleared.
KeyLocation locate(const std::wstring &keyPath)
{
    const std::size_t separator = keyPath.find(L'\\');
    if (separator == std::wstring::npos || separator + 1 >= keyPath.size())
        return {};
    return {hiveNamed(keyPath.substr(0, separator)), keyPath.substr(separator + 1)};
}

const wchar_t *valueName(const std::wstring &name)
{
    return name == L"." ? L"" : name.c_str();
}

class WinRegistry final : public Registry
{
public:
    bool valueExists(const std::wstring &keyPath, const std::wstring &name) override
    {
        const KeyLocation key = locate(keyPath);
        if (!key.hive)
            return false;
        return RegGetValueW(key.hive, key.subKey.c_str(), valueName(name), RRF_RT_ANY, nullptr,
                            nullptr, nullptr)
               == ERROR_SUCCESS;
    }

    std::wstring readString(const std::wstring &keyPath, const std::wstring &name) override
    {
        const KeyLocation key = locate(keyPath);
        if (!key.hive)
            return {};
        const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND | RRF_RT_REG_DWORD
                            | RRF_RT_REG_QWORD;
        // The value may grow between the size query and the read; try again a few times.
        for (int attempt = 0; attempt < 3; ++attempt) {
            DWORD type = 0;
            DWORD size = 0;
            if (RegGetValueW(key.hive, key.subKey.c_str(), valueName(name), flags, &type, nullptr,
                             &size)
                != ERROR_SUCCESS)
                return {};
            std::vector<unsigned char> data(size + sizeof(wchar_t));
            DWORD read = size;
            const LONG status = RegGetValueW(key.hive, key.subKey.c_str(), valueName(name), flags,
                                             &type, data.data(), &read);
            if (status == ERROR_MORE_DATA)
                continue;
            if (status != ERROR_SUCCESS)
                return {};
            return textOf(type, data, read);
        }
        return {};
    }

    void writeString(const std::wstring &keyPath, const std::wstring &name,
                     const std::wstring &value) override
    {
        const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        writeValue(keyPath, name, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()), bytes);
    }

    void writeNumber(const std::wstring &keyPath, const std::wstring &name, std::uint32_t value) override
    {
        const DWORD number = value;
        writeValue(keyPath, name, REG_DWORD, reinterpret_cast<const BYTE *>(&number), sizeof(number));
    }

    void clearKey(const std::wstring &keyPath) override
    {
        const KeyLocation key = locate(keyPath);
        if (!key.hive)
            return;
        // With a subkey name this deletes the whole subtree and then the key itself.
        RegDeleteTreeW(key.hive, key.subKey.c_str());
    }

private:
    static void writeValue(const std::wstring &keyPath, const std::wstring &name, DWORD type,
                           const BYTE *data, DWORD bytes)
    {
        const KeyLocation key = locate(keyPath);
        if (!key.hive)
            return;
        HKEY handle = nullptr;
        if (RegCreateKeyExW(key.hive, key.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, &handle, nullptr)
            != ERROR_SUCCESS)
            return;
        RegSetValueExW(handle, valueName(name), 0, type, data, bytes);
        RegCloseKey(handle);
    }

    // Strings as stored; numbers as their decimal text, as a settings reader would give them.
    static std::wstring textOf(DWORD type, const std::vector<unsigned char> &data, DWORD size)
    {
        if (type == REG_DWORD && size >= sizeof(DWORD)) {
            DWORD number = 0;
            memcpy(&number, data.data(), sizeof(number));
            return std::to_wstring(number);
        }
        if (type == REG_QWORD && size >= sizeof(ULONGLONG)) {
            ULONGLONG number = 0;
            memcpy(&number, data.data(), sizeof(number));
            return std::to_wstring(number);
        }
        std::wstring text(reinterpret_cast<const wchar_t *>(data.data()), size / sizeof(wchar_t));
        const std::size_t end = text.find(L'\0');
        if (end != std::wstring::npos)
            text.resize(end);
        return text;
    }
};

} // namespace

std::unique_ptr<Registry> createRegistry()
{
    return std::make_unique<WinRegistry>();
}

} // namespace platform
