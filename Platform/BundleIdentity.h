#pragma once

#include <QString>

// Which build is running, as a bundle identifier would tell: the normal one or the isolated QA one.
namespace orvane::bundle {

// This program's identifier: the identity it was linked with.
[[nodiscard]] QString identifier();

// The isolated QA build: "com.tamsel.orvane.qa", or that identifier continued after a dot. One more
// letter or digit without the dot is another application, and the empty identifier is none.
[[nodiscard]] bool isIsolatedQA(const QString &identifier);

// This program is the isolated QA build: its QA switches act, and it reads test hosts and files
// that a user's build never does.
[[nodiscard]] bool isQABuild();

} // namespace orvane::bundle
