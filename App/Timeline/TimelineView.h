#pragma once

#include "App/Timeline/Row/MessageRowServices.h"
#include "Chat/Conversation.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace orvane {

class AppModel;
class AvatarView;
class ComposerSymbolButton;
class ComposerView;
class QuietEmptyState;
class TextLinkButton;
class ThemedLabel;
class TimelineMessagesView;
class UnsentThreadReplyBanner;

// The window's main pane: the selected conversation's header with its actions, its messages, a
// banner about a thread reply that was not sent, and the composer, or, while a thread is open, a
// hint that replies go to the thread pane. Without a selected conversation it points to the
// command palette. Everything it shows is read from the model when the model changes.
class TimelineView final : public QWidget {
    Q_OBJECT

public:
    TimelineView(AppModel &model, MessageRowServices services, QWidget *parent = nullptr);

    // The conversation's subtitle: its kind, or how many members it has.
    [[nodiscard]] static QString subtitle(const Conversation &conversation);
    // The selected conversation, when it is listed.
    [[nodiscard]] std::optional<Conversation> selectedConversation() const;

    [[nodiscard]] bool showsEmptyState() const;
    [[nodiscard]] QuietEmptyState &emptyState() const { return *m_emptyState; }
    [[nodiscard]] QLabel &titleLabel() const;
    [[nodiscard]] ThemedLabel &subtitleLabel() const { return *m_subtitle; }
    [[nodiscard]] ComposerSymbolButton &favoriteButton() const { return *m_favorite; }
    [[nodiscard]] ComposerSymbolButton &meetingButton() const { return *m_meeting; }
    [[nodiscard]] ComposerSymbolButton &searchButton() const { return *m_search; }
    [[nodiscard]] QToolButton &moreButton() const { return *m_more; }
    [[nodiscard]] TimelineMessagesView &messagesView() const { return *m_messages; }
    [[nodiscard]] UnsentThreadReplyBanner &banner() const { return *m_banner; }
    // None while a thread is open.
    [[nodiscard]] ComposerView *composer() const;
    [[nodiscard]] QWidget &threadHint() const { return *m_threadHint; }
    [[nodiscard]] TextLinkButton &closeThreadButton() const { return *m_closeThread; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    [[nodiscard]] QWidget *makeHeader();
    [[nodiscard]] QWidget *makeThreadHint();
    void showConversation();
    void showComposerOrHint();
    // The "more" menu's symbol in the colour of its neighbours for the appearance now in force.
    void restyleMoreButton();

    AppModel &m_model;
    QStackedWidget *m_pages = nullptr;
    QuietEmptyState *m_emptyState = nullptr;
    QWidget *m_conversationPage = nullptr;
    AvatarView *m_avatar = nullptr;
    ThemedLabel *m_title = nullptr;
    ThemedLabel *m_subtitle = nullptr;
    ComposerSymbolButton *m_favorite = nullptr;
    ComposerSymbolButton *m_meeting = nullptr;
    ComposerSymbolButton *m_search = nullptr;
    QToolButton *m_more = nullptr;
    TimelineMessagesView *m_messages = nullptr;
    UnsentThreadReplyBanner *m_banner = nullptr;
    QPointer<ComposerView> m_composer;
    QWidget *m_threadHint = nullptr;
    TextLinkButton *m_closeThread = nullptr;
};

} // namespace orvane
