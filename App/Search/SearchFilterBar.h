#pragma once

#include "App/Search/SearchSenderTitle.h"
#include "App/Search/SearchToggleButton.h"
#include "Chat/ChatMember.h"
#include "Chat/Conversation.h"

#include <QWidget>

#include <optional>

class QDateEdit;

namespace orvane {

class AppModel;
class Clock;
class SearchConversationTitles;
class SearchMenuButton;
class SearchPickerPopup;

// The search's two filter rows: the conversation searched, "Has file" and "Has link"; then the
// sender, and "After" and "Before" with their dates. Every control writes the model through its
// setters and shows what the model holds. The conversation and sender lists open in a
// filterable popup list; the sender choices are gathered when it opens.
class SearchFilterBar final : public QWidget {
    Q_OBJECT

public:
    // The longest the conversation button grows for a long title.
    static constexpr int kConversationButtonMaximumWidth = 320;

    SearchFilterBar(AppModel &model, SearchConversationTitles &titles, Clock &clock, QWidget *parent = nullptr);

    // Reads the model into every control now; done on every change while shown.
    void showModel();

    [[nodiscard]] SearchMenuButton *conversationButton() const { return m_conversation; }
    [[nodiscard]] SearchMenuButton *senderButton() const { return m_sender; }
    [[nodiscard]] QAbstractButton *hasFileButton() const { return m_hasFile; }
    [[nodiscard]] QAbstractButton *hasLinkButton() const { return m_hasLink; }
    [[nodiscard]] QAbstractButton *afterButton() const { return m_after; }
    [[nodiscard]] QAbstractButton *beforeButton() const { return m_before; }
    [[nodiscard]] QDateEdit *afterDate() const { return m_afterDate; }
    [[nodiscard]] QDateEdit *beforeDate() const { return m_beforeDate; }
    [[nodiscard]] SearchPickerPopup *conversationPicker() const { return m_conversationPicker; }
    [[nodiscard]] SearchPickerPopup *senderPicker() const { return m_senderPicker; }
    // The sender choices the menu offers when it opens.
    [[nodiscard]] QList<ChatMember> senderOptions() const;

    void openConversationPicker();
    void openSenderPicker();

protected:
    void showEvent(QShowEvent *event) override;

private:
    [[nodiscard]] SearchToggleButton *toggle(const QString &text);
    [[nodiscard]] QDateEdit *dateField(const QString &name);
    void showTitles();
    void showDates();

    AppModel &m_model;
    SearchConversationTitles &m_titles;
    Clock &m_clock;
    SearchMenuButton *m_conversation;
    SearchToggleButton *m_hasFile;
    SearchToggleButton *m_hasLink;
    SearchMenuButton *m_sender;
    SearchToggleButton *m_after;
    QDateEdit *m_afterDate;
    SearchToggleButton *m_before;
    QDateEdit *m_beforeDate;
    SearchPickerPopup *m_conversationPicker;
    SearchPickerPopup *m_senderPicker;
    SearchSenderTitle m_senderTitle;
    // The choices of the lists last opened, by position.
    QList<Conversation> m_offeredConversations;
    QList<ChatMember> m_offeredSenders;
};

} // namespace orvane
