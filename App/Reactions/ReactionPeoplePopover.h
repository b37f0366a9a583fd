#pragma once

#include "Chat/ChatMessage.h"
#include "Chat/ReactionParticipant.h"
#include "Platform/TaskHandle.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvane {

class AppModel;
class TextLinkButton;

// Who reacted to one message with one emoji: the emoji, the message's count, and the people,
// loaded a page at a time through the model, at most 200; past that the conversation opens in
// Google Chat. A load runs for each new request and the previous one is cancelled; a load that
// the model cancels (another session, a change of access, an invalidation) leaves the loading
// line, since a new identity of the popover follows the changes that matter.
class ReactionPeoplePopover final : public QWidget {
    Q_OBJECT

public:
    // What a load depends on: a change of any field starts a new one.
    struct Request {
        std::optional<QString> account;
        QString message;
        QString emoji;
        qint64 count = 0;
        QString revision;
        std::optional<QString> cursor;
        int retry = 0;
        friend bool operator==(const Request &, const Request &) = default;
    };

    static constexpr int kWidth = 250;
    static constexpr qsizetype kMostPeople = 200;
    static constexpr int kRowHeight = 33;
    static constexpr int kMostListHeight = 210;

    // Starts loading the first page at once.
    ReactionPeoplePopover(AppModel &model, ChatMessage message, MessageReaction reaction, QWidget *parent = nullptr);

    [[nodiscard]] Request request() const;
    [[nodiscard]] const QList<ReactionParticipant> &people() const { return m_people; }
    [[nodiscard]] const std::optional<QString> &nextCursor() const { return m_nextCursor; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    // The list's visible height: a row per person, at most kMostListHeight; 0 without people.
    [[nodiscard]] int listHeight() const;
    // "1 person", else "N people".
    [[nodiscard]] static QString countText(qint64 count);

private:
    static QCoro::Task<void> loadPage(QPointer<ReactionPeoplePopover> self, CancelToken token);
    // Starts a load when the request differs from the one last started.
    void loadIfRequestChanged();
    void appendPeople(const QList<ReactionParticipant> &page);
    void showState();
    void showMore();
    void tryAgain();

    QPointer<AppModel> m_model;
    const ChatMessage m_message;
    const MessageReaction m_reaction;
    QList<ReactionParticipant> m_people;
    std::optional<QString> m_nextCursor;
    std::optional<QString> m_requestedCursor;
    QSet<QString> m_visited;
    bool m_loading = true;
    std::optional<QString> m_error;
    int m_retry = 0;
    std::optional<Request> m_started;
    TaskHandle m_load;

    QScrollArea *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QWidget *m_loadingRow = nullptr;
    QLabel *m_errorText = nullptr;
    TextLinkButton *m_tryAgain = nullptr;
    QLabel *m_empty = nullptr;
    TextLinkButton *m_showMore = nullptr;
    TextLinkButton *m_viewAll = nullptr;
};

} // namespace orvane
