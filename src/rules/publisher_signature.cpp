#include "rules/publisher_signature.h"

namespace rules {
namespace {

QString subjectOf(const platform::SignatureCheck &check)
{
    return check.subject.empty() ? QStringLiteral("an unreadable subject") : QString::fromStdWString(check.subject);
}

QString withDetail(const QString &text, const platform::SignatureCheck &check)
{
    return check.detail.empty() ? text : text + QStringLiteral(" (") + QString::fromStdWString(check.detail) + QLatin1Char(')');
}

// What is wrong with a signature that did not verify.
QString failureOf(const platform::SignatureCheck &check)
{
    switch (check.state) {
    case platform::SignatureState::BadDigest:
        return withDetail(QStringLiteral("its contents changed after it was signed"), check);
    case platform::SignatureState::UntrustedChain:
        return withDetail(QStringLiteral("the certificate chain of its signer %1 is not trusted").arg(subjectOf(check)),
                          check);
    default:
        return withDetail(QStringLiteral("its signature does not verify"), check);
    }
}

bool isPublisher(const platform::SignatureCheck &check, const Publisher &publisher)
{
    return QString::fromStdWString(check.organization) == publisher.organization
           && QString::fromStdWString(check.commonName) == publisher.commonName;
}

} // namespace

SignatureVerdict judgeSignature(const platform::SignatureCheck &check, const Publisher &publisher,
                                const QString &fileName)
{
    const QString file = QStringLiteral("Downloaded ") + fileName;
    const QString notByPublisher = file + QStringLiteral(" is not signed by ") + publisher.displayName() + QStringLiteral(": ");
    switch (check.state) {
    case platform::SignatureState::NotChecked:
        return {SignatureVerdict::NotChecked, {}};
    case platform::SignatureState::Unsigned:
        if (publisher.isSet())
            return {SignatureVerdict::Refused, notByPublisher + QStringLiteral("it carries no signature")};
        return {SignatureVerdict::Warned,
                file + QStringLiteral(" carries no signature; this build names no publisher, so it is placed unchecked")};
    case platform::SignatureState::Verified:
        if (!publisher.isSet())
            return {SignatureVerdict::Accepted,
                    file + QStringLiteral(" is signed by ") + subjectOf(check)
                        + QStringLiteral("; this build names no publisher to compare with")};
        if (!isPublisher(check, publisher))
            return {SignatureVerdict::Refused, notByPublisher + QStringLiteral("signed by ") + subjectOf(check)};
        return {SignatureVerdict::Accepted, file + QStringLiteral(" is signed by ") + subjectOf(check)};
    case platform::SignatureState::BadDigest:
    case platform::SignatureState::UntrustedChain:
    case platform::SignatureState::Invalid:
        break;
    }
    if (publisher.isSet())
        return {SignatureVerdict::Refused, notByPublisher + failureOf(check)};
    return {SignatureVerdict::Refused, file + QStringLiteral(" has a signature that does not verify: ") + failureOf(check)};
}

} // namespace rules
