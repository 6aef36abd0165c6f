#pragma once

#include "platform/code_signature.h"

#include <QString>

namespace rules {

// The publisher whose signature downloaded executables must carry: the organisation (O) and common
// name (CN) of the signer certificate's subject. Developer builds set none.
struct Publisher {
    QString organization;
    QString commonName;

    bool isSet() const { return !organization.isEmpty() || !commonName.isEmpty(); }
    // How messages name the publisher.
    QString displayName() const { return organization.isEmpty() ? commonName : organization; }
};

struct SignatureVerdict {
    enum Outcome {
        NotChecked,  // the system has no Authenticode: placed, said once
        Accepted,    // placed, the message logged as information
        Warned,      // placed, the message logged as a warning
        Refused,     // not placed: the message is the task's failure reason
    };
    Outcome outcome = NotChecked;
    QString message;
};

// Whether a downloaded executable (fileName: the name it is placed under) may be placed, given what
// the system said of its signature. With a publisher set, only a verified signature whose subject
// has the publisher's organisation and common name passes; without one, an unsigned file passes
// with a warning, and a signed one must still verify.
SignatureVerdict judgeSignature(const platform::SignatureCheck &check, const Publisher &publisher,
                                const QString &fileName);

} // namespace rules
