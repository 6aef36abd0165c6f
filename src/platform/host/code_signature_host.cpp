// Host stand-in for Authenticode: hosts have none, so every file is reported as not checked.
#include "platform/code_signature.h"

namespace platform {
namespace {

class HostSignatureVerifier final : public SignatureVerifier
{
public:
    SignatureCheck verify(const std::wstring &) override { return {}; }
};

} // namespace

std::unique_ptr<SignatureVerifier> createSignatureVerifier()
{
    return std::make_unique<HostSignatureVerifier>();
}

} // namespace platform
