#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The per-user records store. A key is named by its full path, hive first, backslash separated
// (L"HKEY_CURRENT_USER\\Software\\Zentrova\\Korvane"); the value name L"." addresses the key's
// default value. No operation reports failure: a missing key or value reads as absent or empty.
class Registry
{
public:
    virtual ~Registry() = default;
    virtual bool valueExists(const std::wstring &keyPath, const std::wstring &name) = 0;
    // Absent value: empty string.
    virtual std::wstring readString(const std::wstring &keyPath, const std::wstring &name) = 0;
    // Creates the key and any missing parent keys.
    virtual void writeString(const std::wstring &keyPath, const std::wstring &name,
                             const std::wstring &value) = 0;
    // A number (REG_DWORD); reads back through readString as its decimal text.
    virtual void writeNumber(const std::wstring &keyPath, const std::wstring &name, std::uint32_t value) = 0;
    // Deletes every value and subkey of the key, then the key itself.
    virtual void clearKey(const std::wstring &keyPath) = 0;
};

std::unique_ptr<Registry> createRegistry();

} // namespace platform
