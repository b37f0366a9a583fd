/*
 * Turns a pasted link or typed code into a page in the browser, and collects the distinct meeting
 * links of the shown conversation. Input has to pass MeetDestination::parse() before the opener
 * sees it, and a refusal by either becomes the error text. The link search works on a copy of the
 * message list in the background, and publishes its result only if sheet, session and selection
 * are still those it began with.
 */
#include "App/AppModel/Meetings/JoinMeetingSheet.h"

#include "App/AppModel/AppModel.h"
#include "Chat/ChatError.h"
#include "Chat/MeetDestination.h"
#include "Platform/BackgroundWork.h"
#include "Platform/UrlOpener.h"

#include <QFuture>
#include <QSet>

#include <qcoro/qcorofuture.h>

namespace orvane {

JoinMeetingSheet::JoinMeetingSheet(AppModel &model, UrlOpener &urlOpener, QObject *parent)
    : QObject(parent), m_model(&model), m_urlOpener(urlOpener) {}

void JoinMeetingSheet::setInput(const QString &input) {
    // Equal text emits nothing, so a field that writes back what it reads on changed() does not
    // loop.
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
    // The encoded form keeps percent escapes, so parse() reads the address as the list held it.
    setInput(link.toString(QUrl::FullyEncoded));
    open();
}

void JoinMeetingSheet::loadRecentLinks() {
    if (!m_model)
        return;
    // Messages, session and selection are read together, before the task starts, so the later
    // comparison is with what was searched.
    m_linksSearch = TaskHandle::start([sheet = QPointer(this), messages = m_model->messages(),
                                       session = m_model->sessionVersion,
                                       shown = m_model->selectedID()](CancelToken token) mutable {
        return findRecentLinks(sheet, std::move(messages), session, shown, token);
    });
}

QCoro::Task<void> JoinMeetingSheet::findRecentLinks(QPointer<JoinMeetingSheet> sheet, QList<ChatMessage> messages,
                                                    qint64 session, std::optional<QString> conversationID,
                                                    CancelToken token) {
    // The copy shares the model's list; the worker may free the last of it if the model moved on.
    auto find = [messages = std::move(messages), token] { return meetingLinks(messages, token); };
    const QFuture<QList<QUrl>> finding = inBackground(std::move(find));
    QList<QUrl> links = co_await finding;
    // Links of a conversation no longer shown would open the wrong meeting from this one.
    if (!sheet || !sheet->m_model || !sheet->m_model->isCurrent(session, nullptr) ||
        sheet->m_model->selectedID() != conversationID)
        co_return;
    sheet->m_recentLinks = std::move(links);
    emit sheet->changed();
}

QList<QUrl> JoinMeetingSheet::meetingLinks(const QList<ChatMessage> &messages, const CancelToken &token) {
    constexpr qsizetype kMessagesBetweenCancelChecks = 4096;
    QList<QUrl> links;
    QSet<QUrl> seen;
    for (qsizetype index = 0; index < messages.size(); ++index) {
        // Index 0 is a multiple too, so a cancelled token ends the scan before the first message;
        // 10,000 messages are checked at 0, 4096 and 8192. An empty list makes no check.
        if (index % kMessagesBetweenCancelChecks == 0)
            token.throwIfCancelled();
        const ChatMessage &message = messages.at(index);
        // The link detector is the costly part; a text that never names the host holds no link of it.
        if (!message.text.contains(QStringView(MeetDestination::webHost), Qt::CaseInsensitive))
            continue;
        for (const QUrl &link : MeetDestination::links(message.text)) {
            // The set finds repeats and the list keeps the order: A, B, A gives A, B.
            if (!seen.contains(link)) {
                seen.insert(link);
                links.append(link);
            }
        }
    }
    return links;
}

} // namespace orvane
