#include "Google/GoogleProfilePhoto.h"

#include "Google/GooglePeopleFields.h"

#include <QList>
#include <QString>
#include <QUrlQuery>

namespace orvane {

namespace {

bool isAvatarHost(const QString &host, const GoogleEndpoints &endpoints) {
    const QString domain = endpoints.avatarDomain.toLower();
    return host == domain || host.endsWith(u'.' + domain) || host == endpoints.secondAvatarHost.toLower();
}

// Photo URLs come from the server and end up in image requests.
std::optional<QUrl> acceptedUrl(const QString &text, const GoogleEndpoints &endpoints) {
    const QUrl url(text, QUrl::StrictMode);
    // QUrl lower-cases the scheme, so the exact spelling is checked on the text itself.
    if (!url.isValid() || !text.startsWith(u"https:") || !isAllowedAvatarURL(url, endpoints))
        return std::nullopt;
    return url;
}

} // namespace

bool isAllowedAvatarURL(const QUrl &url, const GoogleEndpoints &endpoints) {
    // Null only when the URL has no user part at all; "https://@host" has an empty one.
    return url.isValid() && url.scheme() == u"https" && url.userInfo().isNull()
        && (url.port() == -1 || url.port() == 443) && !url.host().isEmpty()
        && isAvatarHost(url.host().toLower(), endpoints);
}

std::optional<QUrl> normalizedPhotoURL(const GoogleObject &person, const GoogleEndpoints &endpoints) {
    QList<GoogleObject> primary;
    QList<GoogleObject> others;
    for (const GoogleObject &photo : person.objects(QStringLiteral("photos"))) {
        if (photo.boolean(QStringLiteral("default")) == true)
            continue;
        (isPrimaryEntry(photo) ? primary : others).append(photo);
    }
    for (const GoogleObject &photo : primary + others) {
        std::optional<QUrl> url = acceptedUrl(photo.rawString(QStringLiteral("url")).value_or(QString()), endpoints);
        if (!url)
            continue;
        QUrlQuery query(*url);
        query.removeAllQueryItems(QStringLiteral("sz"));
        query.addQueryItem(QStringLiteral("sz"), QStringLiteral("256"));
        url->setQuery(query);
        if (!url->isValid())
            return std::nullopt;
        return url;
    }
    return std::nullopt;
}

} // namespace orvane
