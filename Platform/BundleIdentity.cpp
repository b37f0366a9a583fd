/*
 * Matches an identifier whole or as a dotted prefix, and applies that to the linked-in identifier.
 */
#include "Platform/BundleIdentity.h"

namespace orvane::bundle {

bool isIsolatedQA(const QString &identifier) {
    static const QString qa = QStringLiteral("com.tamsel.orvane.qa");
    return identifier == qa || identifier.startsWith(qa + u'.');
}

bool isQABuild() {
    return isIsolatedQA(identifier());
}

} // namespace orvane::bundle
