// Named shared memory in the session namespace, under the name the Qt shared-memory class gives
// the same key, so copies of any build of the installer see each other. The kernel frees the
// mapping with its last handle, so a crashed copy never leaves it behind.
#include "platform/instance_guard.h"

#include <windows.h>
#include <wincrypt.h>

#include <cwctype>
#include <string>

namespace platform {
namespace {

std::wstring sha1Hex(const std::string &data)
{
    std::wstring hex;
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return hex;
    if (CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash)) {
        BYTE digest[20];
        DWORD size = sizeof(digest);
        if (CryptHashData(hash, reinterpret_cast<const BYTE *>(data.data()), static_cast<DWORD>(data.size()), 0)
            && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
            static const wchar_t digits[] = L"0123456789abcdef";
            for (DWORD i = 0; i < size; ++i) {
                hex += digits[digest[i] >> 4];
                hex += digits[digest[i] & 0xF];
            }
        }
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
    return hex;
}

// "qipc_sharedmemory_" + the key's ASCII letters + the hex SHA-1 of the key's UTF-8 bytes.
std::wstring mappingName(const std::string &key)
{
    std::wstring name = L"qipc_sharedmemory_";
    for (const char c : key) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            name += static_cast<wchar_t>(c);
    }
    return name + sha1Hex(key);
}

class WinInstanceGuard final : public InstanceGuard
{
public:
    explicit WinInstanceGuard(const std::string &key)
        : m_name(mappingName(key))
    {
    }
    ~WinInstanceGuard() override
    {
        if (m_mapping)
            CloseHandle(m_mapping);
    }

    bool acquire() override
    {
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1, m_name.c_str());
        if (!mapping)
            return false;
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(mapping);
            return false;
        }
        m_mapping = mapping;
        return true;
    }

private:
    std::wstring m_name;
    HANDLE m_mapping = nullptr;
};

} // namespace

std::unique_ptr<InstanceGuard> createInstanceGuard(const std::string &key)
{
    return std::make_unique<WinInstanceGuard>(key);
}

} // namespace platform
