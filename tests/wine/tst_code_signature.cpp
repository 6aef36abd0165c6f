// The Authenticode verifier in Wine without certificates of its own: an unsigned program, and the
// same program with a certificate table that holds no valid signature, which must not pass for
// unsigned. Signed files, trusted and not, are checked with the whole program
// (tests/windows-program/45-publisher-signature.sh).
#include "check.h"
#include "support.h"

#include "platform/code_signature.h"

#include <windows.h>
#include <wintrust.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<char> readAll(const std::wstring &path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(file), {});
}

bool writeAll(const std::wstring &path, const std::vector<char> &data)
{
    std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(file);
}

// The program with a certificate table of one entry whose content is not a signature: the
// security directory of its 64-bit optional header names the table appended at its end.
bool addGarbageCertificateTable(std::vector<char> &image)
{
    std::uint32_t header = 0;
    if (image.size() < 0x40)
        return false;
    std::memcpy(&header, image.data() + 0x3c, sizeof(header));
    const std::size_t optional = header + 24;
    std::uint16_t magic = 0;
    if (image.size() < optional + 160)
        return false;
    std::memcpy(&magic, image.data() + optional, sizeof(magic));
    if (magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return false;
    while (image.size() % 8 != 0)
        image.push_back(0);
    const std::uint32_t table = static_cast<std::uint32_t>(image.size());
    const std::uint32_t length = 16;
    const std::uint16_t revision = WIN_CERT_REVISION_2_0;
    const std::uint16_t type = WIN_CERT_TYPE_PKCS_SIGNED_DATA;
    image.insert(image.end(), length, '\x5a');
    std::memcpy(image.data() + table, &length, 4);
    std::memcpy(image.data() + table + 4, &revision, 2);
    std::memcpy(image.data() + table + 6, &type, 2);
    const std::size_t directory = optional + 112 + IMAGE_DIRECTORY_ENTRY_SECURITY * 8;
    std::memcpy(image.data() + directory, &table, 4);
    std::memcpy(image.data() + directory + 4, &length, 4);
    return true;
}

} // namespace

WINE_CASE(code_signature, unsigned_program_and_damaged_table)
{
    const std::unique_ptr<platform::SignatureVerifier> verifier = platform::createSignatureVerifier();
    const platform::SignatureCheck own = verifier->verify(support::ownPath());
    CHECK(own.state == platform::SignatureState::Unsigned);
    CHECK(own.subject.empty());

    support::TemporaryFolder folder;
    std::vector<char> image = readAll(support::ownPath());
    CHECK(addGarbageCertificateTable(image));
    const std::wstring damaged = folder.path() + L"\\Korvane.exe";
    CHECK(writeAll(damaged, image));
    const platform::SignatureCheck check = verifier->verify(damaged);
    CHECK(check.state == platform::SignatureState::Invalid);
    CHECK(!check.detail.empty());
}
