/*
 * Decides by allowlist whether a link may be opened: web addresses with a host pass unchanged,
 * mailto addresses are rebuilt from their permitted parts, and other schemes give nothing.
 */
#include "App/Timeline/Text/MessageLinkPolicy.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrlQuery>

namespace orvane {
namespace {

// Plain addresses only, so that no recipient can smuggle in further header fields.
bool isAddressList(const QString &text) {
    static const QRegularExpression kAddress(QStringLiteral(R"(^[\p{L}\p{N}._%+-]+@[\p{L}\p{N}.-]+$)"));
    const QStringList addresses = text.split(u',');
    return std::all_of(addresses.begin(), addresses.end(),
                       [](const QString &address) { return kAddress.match(address.trimmed()).hasMatch(); });
}

// Mail programs honour fields such as "attach" that would send local files; only these pass.
std::optional<QUrl> restrictedMailto(const QUrl &url) {
    // Decoded before the check, so that an escaped "%3F" is tested as "?". No recipients at all is
    // accepted, as in "mailto:?subject=x".
    const QString recipients = url.path(QUrl::FullyDecoded);
    if (!recipients.isEmpty() && !isAddressList(recipients))
        return std::nullopt;
    QUrlQuery kept;
    QSet<QString> seen;
    for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        const QString field = name.toLower();
        const bool allowed = field == u"subject" || field == u"body" || (field == u"cc" && isAddressList(value));
        // The first accepted field of a name wins. A refused cc is not recorded, so a later valid
        // one still counts.
        if (!allowed || seen.contains(field))
            continue;
        seen.insert(field);
        kept.addQueryItem(field, value);
    }
    // Starting from an empty URL leaves behind whatever is not copied, such as a fragment.
    QUrl result;
    result.setScheme(QStringLiteral("mailto"));
    result.setPath(recipients);
    if (!kept.isEmpty())
        result.setQuery(kept);
    return result;
}

} // namespace

std::optional<QUrl> MessageLinkPolicy::openableUrl(const QUrl &url) {
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        return url;
    if (scheme == u"mailto")
        return restrictedMailto(url);
    return std::nullopt;
}

} // namespace orvane
