#pragma once

#include "App/Timeline/Row/MessageRowServices.h"
#include "Chat/ChatMessage.h"
#include "Platform/TaskHandle.h"

#include <QWidget>

#include <functional>

class QScrollArea;

namespace orvane {

class AppModel;
class ComposerSymbolButton;
class MessageRow;
class SearchAccentButton;
class SearchConversationTitles;
class ThemedLabel;

// Beside the results while one is picked: the picked message as the timeline shows a message
// in a thread, the conversation it belongs to, and "Open thread and reply", which leaves the
// search for the message's conversation and thread.
class SearchMessageContext final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 260;
    static constexpr int kIdealWidth = 320;
    static constexpr int kMaximumWidth = 420;

    // `selectConversation` and `openThread` are the model's operations (or a test's stand-ins).
    SearchMessageContext(AppModel &model, SearchConversationTitles &titles, MessageRowServices services,
                         std::function<QCoro::Task<void>(QString)> selectConversation,
                         std::function<QCoro::Task<void>(ChatMessage)> openThread, QWidget *parent = nullptr);

    // Shows the model's picked message; nothing to show while none is picked.
    void showModel();
    // Hides the search, then selects the message's conversation, then opens its thread, in that
    // order, in one task that nobody waits for.
    void openThreadAndReply(const ChatMessage &message);

    [[nodiscard]] QString conversationText() const;
    [[nodiscard]] MessageRow *row() const { return m_row; }
    [[nodiscard]] ComposerSymbolButton *closeButton() const { return m_close; }
    [[nodiscard]] SearchAccentButton *openThreadButton() const { return m_openThreadButton; }

    [[nodiscard]] QSize sizeHint() const override;

private:
    AppModel &m_model;
    SearchConversationTitles &m_titles;
    std::function<QCoro::Task<void>(QString)> m_selectConversation;
    std::function<QCoro::Task<void>(ChatMessage)> m_openThreadOperation;
    ComposerSymbolButton *m_close;
    ThemedLabel *m_conversation;
    QScrollArea *m_scroll;
    MessageRow *m_row;
    SearchAccentButton *m_openThreadButton;
};

} // namespace orvane
