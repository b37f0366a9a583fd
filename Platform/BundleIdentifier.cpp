#include "Platform/BundleIdentity.h"

// Compiled once per identity: each program links the one it is (see Platform/CMakeLists.txt).
namespace orvane::bundle {

QString identifier() {
    return QStringLiteral(ORVANE_BUNDLE_IDENTIFIER);
}

} // namespace orvane::bundle
