#pragma once

#include <QStringList>

namespace orvane::AuthScopes {

// The scopes the app asks for, in request order: the OpenID Connect scopes, then the Chat and
// Meet scopes, then the directory scope when `includeDirectory` is true.
[[nodiscard]] QStringList scopes(bool includeDirectory);

} // namespace orvane::AuthScopes
