#pragma once

#include <QString>

namespace orvane {

// The shapes of Workspace Events resource names that the relay client accepts. Both are checked
// strictly to the end of the text: a name goes into request paths as it stands.

// "subscriptions/" and 1 to 160 of A-Z, a-z, 0-9, "_", "-"; throws RelayClientError::invalidResponse
// for anything else.
void isValidSubscriptionName(const QString &name);
[[nodiscard]] bool isSubscriptionName(const QString &name);

// "operations/" and segments of A-Z, a-z, 0-9, "_", ".", "~", "-" joined by "/", none of them
// "." or "..", at most 512 characters in all.
[[nodiscard]] bool isValidOperationName(const QString &name);

} // namespace orvane
