#include "Platform/BundleIdentity.h"

#include "Platform/BuildInfo.h"

namespace orvane::bundle {

QString identifier() {
    return QString::fromUtf8(buildinfo::kBundleIdentifier);
}

bool isIsolatedQA(const QString &identifier) {
    static const QString qa = QStringLiteral("com.tamsel.orvane.qa");
    return identifier == qa || identifier.startsWith(qa + u'.');
}

} // namespace orvane::bundle
