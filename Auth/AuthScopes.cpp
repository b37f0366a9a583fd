/*
 * Builds the scope list that sign-in puts into its authorization request. The OpenID Connect names
 * go in as they stand, while the Google names are kept short and get their common prefix at the
 * end.
 */
#include "Auth/AuthScopes.h"

namespace orvane::AuthScopes {

QStringList scopes(bool includeDirectory) {
    static const QString prefix = QStringLiteral("https://www.googleapis.com/auth/");
    QStringList names{QStringLiteral("chat.spaces.readonly"),     QStringLiteral("chat.spaces.create"),
                      QStringLiteral("chat.messages"),            QStringLiteral("chat.memberships.readonly"),
                      QStringLiteral("chat.users.readstate"),     QStringLiteral("chat.users.spacesettings"),
                      QStringLiteral("meetings.space.created")};
    // Added to the short names before the loop, so it gets the prefix too and comes last.
    if (includeDirectory)
        names.append(QStringLiteral("directory.readonly"));
    QStringList result{QStringLiteral("openid"), QStringLiteral("email"), QStringLiteral("profile")};
    for (const QString &name : names)
        result.append(prefix + name);
    return result;
}

} // namespace orvane::AuthScopes
