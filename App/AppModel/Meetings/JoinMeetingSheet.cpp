#include "App/AppModel/Meetings/JoinMeetingSheet.h"

#include "App/AppModel/AppModel.h"
#include "Chat/ChatError.h"
#include "Chat/MeetDestination.h"
#include "Platform/UrlOpener.h"

#include <QSet>

namespace orvane {

JoinMeetingSheet::JoinMeetingSheet(AppModel &model, UrlOpener &urlOpener, QObject *parent)
    : QObject(parent), m_model(&model), m_urlOpener(urlOpener) {}

void JoinMeetingSheet::setInput(const QString &input) {
    if (m_input == input)
        return;
    m_input = input;
    emit changed();
}

void JoinMeetingSheet::open() {
    QUrl url;
    try {
        url = MeetDestination::parse(m_input);
    } catch (const ChatError &refused) {
        m_error = refused.errorDescription();
        emit changed();
        return;
    }
    if (m_urlOpener.open(url)) {
        emit dismissRequested();
        return;
    }
    m_error = QString::fromUtf8(kBrowserRefused);
    emit changed();
}

void JoinMeetingSheet::openRecent(const QUrl &link) {
    setInput(link.toString(QUrl::FullyEncoded));
    open();
}

void JoinMeetingSheet::loadRecentLinks() {
    m_recentLinks = m_model ? meetingLinks(m_model->messages()) : QList<QUrl>();
    emit changed();
}

QList<QUrl> JoinMeetingSheet::meetingLinks(const QList<ChatMessage> &messages) {
    QList<QUrl> links;
    QSet<QUrl> seen;
    for (const ChatMessage &message : messages) {
        // The link detector is the costly part; a text that never names the host holds no link of it.
        if (!message.text.contains(QStringView(MeetDestination::webHost), Qt::CaseInsensitive))
            continue;
        for (const QUrl &link : MeetDestination::links(message.text)) {
            if (!seen.contains(link)) {
                seen.insert(link);
                links.append(link);
            }
        }
    }
    return links;
}

} // namespace orvane
