// Authenticode through WinVerifyTrust (the generic verify action), then two checks of our own on the
// signer: its chain context must carry no error status (Wine reports success for an untrusted or
// partial chain of SHA-256 certificates, yet marks the chain; Windows agrees on the field), and its
// subject is read for the caller to compare with the publisher. Revocation is not checked and no
// URL is fetched: offline machines and company proxies must not break an installation.
#include "platform/code_signature.h"

#include <windows.h>
#include <imagehlp.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <vector>

namespace platform {
namespace {

std::wstring hexCode(unsigned long code)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lx", code);
    return text;
}

// One attribute of the certificate's subject (O, CN); empty when it has none.
std::wstring subjectAttribute(PCCERT_CONTEXT certificate, const char *oid)
{
    void *type = const_cast<char *>(oid);
    const DWORD length = CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, type, nullptr, 0);
    if (length <= 1)
        return {};
    std::vector<wchar_t> text(length);
    CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, type, text.data(), length);
    return text.data();
}

std::wstring subjectName(PCCERT_CONTEXT certificate)
{
    const DWORD flags = CERT_X500_NAME_STR;
    CERT_NAME_BLOB *subject = &certificate->pCertInfo->Subject;
    const DWORD length = CertNameToStrW(X509_ASN_ENCODING, subject, flags, nullptr, 0);
    if (length <= 1)
        return {};
    std::vector<wchar_t> text(length);
    CertNameToStrW(X509_ASN_ENCODING, subject, flags, text.data(), length);
    return text.data();
}

// The first signer of the verified file and its chain, as the trust provider built them.
CRYPT_PROVIDER_SGNR *firstSigner(HANDLE stateData)
{
    CRYPT_PROVIDER_DATA *provider = stateData ? WTHelperProvDataFromStateData(stateData) : nullptr;
    return provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
}

void readSubject(CRYPT_PROVIDER_SGNR *signer, SignatureCheck &check)
{
    CRYPT_PROVIDER_CERT *leaf = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (!leaf || !leaf->pCert)
        return;
    check.subject = subjectName(leaf->pCert);
    check.organization = subjectAttribute(leaf->pCert, szOID_ORGANIZATION_NAME);
    check.commonName = subjectAttribute(leaf->pCert, szOID_COMMON_NAME);
}

// Whether the file carries a certificate table at all: a signature too damaged for the trust
// provider to find is not the same as none.
bool hasCertificateTable(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD count = 0;
    const BOOL listed = ImageEnumerateCertificates(file, CERT_SECTION_TYPE_ANY, &count, nullptr, 0);
    CloseHandle(file);
    return listed && count > 0;
}

SignatureState stateOfFailure(LONG status, const std::wstring &path)
{
    switch (static_cast<unsigned long>(status)) {
    case static_cast<unsigned long>(TRUST_E_NOSIGNATURE):
    case static_cast<unsigned long>(TRUST_E_SUBJECT_FORM_UNKNOWN):
        return hasCertificateTable(path) ? SignatureState::Invalid : SignatureState::Unsigned;
    case static_cast<unsigned long>(TRUST_E_BAD_DIGEST):
        return SignatureState::BadDigest;
    case static_cast<unsigned long>(CERT_E_UNTRUSTEDROOT):
    case static_cast<unsigned long>(CERT_E_UNTRUSTEDTESTROOT):
    case static_cast<unsigned long>(CERT_E_UNTRUSTEDCA):
    case static_cast<unsigned long>(CERT_E_CHAINING):
    case static_cast<unsigned long>(TRUST_E_EXPLICIT_DISTRUST):
        return SignatureState::UntrustedChain;
    default:
        return SignatureState::Invalid;
    }
}

class WinSignatureVerifier final : public SignatureVerifier
{
public:
    SignatureCheck verify(const std::wstring &path) override
    {
        WINTRUST_FILE_INFO file = {};
        file.cbStruct = sizeof(file);
        file.pcwszFilePath = path.c_str();

        WINTRUST_DATA data = {};
        data.cbStruct = sizeof(data);
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = WTD_REVOKE_NONE;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;

        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

        SignatureCheck check;
        CRYPT_PROVIDER_SGNR *signer = firstSigner(data.hWVTStateData);
        readSubject(signer, check);
        if (status != ERROR_SUCCESS) {
            check.state = stateOfFailure(status, path);
            check.detail = hexCode(static_cast<unsigned long>(status));
        } else if (!signer || !signer->pChainContext) {
            check.state = SignatureState::Invalid;
            check.detail = L"no signer chain";
        } else if (const DWORD chainErrors = signer->pChainContext->TrustStatus.dwErrorStatus) {
            check.state = SignatureState::UntrustedChain;
            check.detail = L"chain status " + hexCode(chainErrors);
        } else {
            check.state = SignatureState::Verified;
        }

        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        return check;
    }
};

} // namespace

std::unique_ptr<SignatureVerifier> createSignatureVerifier()
{
    return std::make_unique<WinSignatureVerifier>();
}

} // namespace platform
