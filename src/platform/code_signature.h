#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <memory>
#include <string>

namespace platform {

// What the system says of an executable's Authenticode signature.
enum class SignatureState {
    NotChecked,     // the system has no Authenticode (hosts)
    Unsigned,       // the file carries no signature
    Verified,       // the signature matches the file and the signer's chain ends at a trusted root
    BadDigest,      // the file changed after it was signed
    UntrustedChain, // the signer's chain is incomplete or ends at a root that is not trusted
    Invalid,        // any other failure of the signature or the verification
};

struct SignatureCheck {
    SignatureState state = SignatureState::NotChecked;
    // The signer certificate's subject, when the file is signed and its signer could be read.
    std::wstring subject;            // as a distinguished name the system writes ("CN=..., O=...")
    std::wstring organization;       // its O attribute
    std::wstring commonName;         // its CN attribute
    std::wstring detail;             // the system's error code or chain status, for the log
};

class SignatureVerifier
{
public:
    virtual ~SignatureVerifier() = default;
    // Verifies the signature of the file at path without revocation lookups over the network.
    virtual SignatureCheck verify(const std::wstring &path) = 0;
};

std::unique_ptr<SignatureVerifier> createSignatureVerifier();

} // namespace platform
