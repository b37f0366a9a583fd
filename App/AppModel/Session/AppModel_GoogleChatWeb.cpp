// Opening a conversation in Google Chat's web client, and where that client lives.

#include "App/AppModel/AppModel.h"

#include "Platform/UrlOpener.h"
#include "Platform/UserDefaults.h"

namespace orvane {

QUrl AppModel::googleChatWebOrigin() const {
    const QUrl fallback(QString::fromLatin1(kDefaultGoogleChatWebOrigin));
    const std::optional<QString> configured =
        m_environment.defaults->stringValue(QString::fromLatin1(kGoogleChatWebOriginKey));
    if (!configured)
        return fallback;
    // Only an https origin: a host and nothing else, on the default port.
    const QUrl origin(*configured, QUrl::StrictMode);
    const bool usable = origin.isValid() && origin.scheme() == u"https" && !origin.host().isEmpty()
                        && origin.userInfo().isEmpty() && origin.port() == -1 && (origin.path().isEmpty() || origin.path() == u"/")
                        && !origin.hasQuery() && !origin.hasFragment();
    if (!usable)
        return fallback;
    QUrl bare;
    bare.setScheme(origin.scheme());
    bare.setHost(origin.host());
    return bare;
}

std::optional<QUrl> AppModel::googleChatWebAddress(const QString &conversationID) const {
    const QStringList segments = conversationID.split(u'/', Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return std::nullopt;
    const QString &last = segments.constLast();
    // An id from a server must not reach another page of the site.
    if (last == u"." || last == u"..")
        return std::nullopt;
    QUrl address = googleChatWebOrigin();
    address.setPath(QStringLiteral("/room/") + QString::fromLatin1(QUrl::toPercentEncoding(last)), QUrl::StrictMode);
    if (!address.isValid())
        return std::nullopt;
    return address;
}

void AppModel::openInGoogleChat(const std::optional<ChatMessage> &message) {
    const std::optional<QString> conversationID = message ? std::optional<QString>(message->spaceID) : m_selectedID;
    if (!conversationID)
        return;
    if (const std::optional<QUrl> address = googleChatWebAddress(*conversationID))
        m_environment.urlOpener->open(*address);
}

} // namespace orvane
