#pragma once

#include <QString>

// Which build is running, as a bundle identifier would tell: the normal one or the isolated QA one.
namespace orvane::bundle {

// This build's identifier (BuildInfo).
[[nodiscard]] QString identifier();

// The isolated QA build: "com.tamsel.orvane.qa", or that identifier continued after a dot. One more
// letter or digit without the dot is another application, and the empty identifier is none.
[[nodiscard]] bool isIsolatedQA(const QString &identifier);

} // namespace orvane::bundle
