/*
 * Turns the feed's JSON into a release, and separately judges whether a download URL belongs to
 * the feed's server. decode() accepts any valid URL, so a caller must also ask isTrustedDownload()
 * before it downloads.
 */
#include "Updater/UpdateRelease.h"

#include "Platform/Json.h"

namespace orvane {

namespace {

bool isHexDigest(const QString &text) {
    if (text.size() != 64)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

} // namespace

std::optional<UpdateRelease> UpdateRelease::decode(const QByteArray &body) {
    try {
        const JsonReader feed = JsonReader::parse(body);
        // Strict mode leaves a malformed URL invalid instead of repairing it, so the test below
        // refuses it.
        UpdateRelease release{feed.string(QStringLiteral("version")), feed.integer(QStringLiteral("build")),
                              QUrl(feed.string(QStringLiteral("url")), QUrl::StrictMode),
                              feed.string(QStringLiteral("sha256")), feed.integer(QStringLiteral("size"))};
        if (!release.url.isValid() || !isHexDigest(release.sha256) || release.size <= 0)
            return std::nullopt;
        return release;
    } catch (const JsonError &) {
        return std::nullopt;
    }
}

// Hosts must be equal, so a subdomain of the feed's host is refused. With a feed on port 443,
// ":443" passes and ":8443" does not.
bool UpdateRelease::isTrustedDownload(const QUrl &url, const QUrl &feedURL) {
    // A port written out as the default one is still the same server.
    return url.isValid() && url.scheme() == QStringLiteral("https") && url.userInfo().isEmpty() &&
           !url.host().isEmpty() && url.host() == feedURL.host() && url.port(443) == feedURL.port(443);
}

} // namespace orvane
