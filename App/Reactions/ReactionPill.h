#pragma once

#include "Chat/ChatMessage.h"
#include "Platform/TaskHandle.h"

#include <QAbstractButton>
#include <QPointer>

namespace orvane {

class AppModel;
class Clock;
class ReactionPeoplePopover;
class ReactionPopoverWindow;

// One emoji of a message's reactions with its count, under the message, tinted while the user's
// own reaction is among them. A click toggles the user's reaction through the model. Resting the
// pointer on it for 0.4 seconds, Down while it has the keyboard focus, or its "Show reaction
// details" action shows who reacted in a popover; the pointer may travel from the pill into the
// popover, and 0.18 seconds after it left both the popover goes. Another selected conversation,
// Escape, a click elsewhere and the pill going away close it too. The popover starts anew (and
// loads again) whenever the account, the count or the message's who-reacted revision changes.
class ReactionPill final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr double kFontSize = 12;
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kVerticalPadding = 3;
    static constexpr double kShowDelay = 0.4;
    static constexpr double kHideDelay = 0.18;

    ReactionPill(AppModel &model, Clock &clock, ChatMessage message, MessageReaction reaction, double textScale,
                 QWidget *parent = nullptr);
    ~ReactionPill() override;

    // A new value for the same pill: its pointer and popover state stay.
    void setValue(ChatMessage message, MessageReaction reaction, double textScale);
    [[nodiscard]] const ChatMessage &message() const { return m_message; }
    [[nodiscard]] const MessageReaction &reaction() const { return m_reaction; }

    // "👍  3": the emoji, two spaces, the count.
    [[nodiscard]] QString label() const;
    // "👍 3 reactions, including yours".
    [[nodiscard]] static QString accessibleLabel(const MessageReaction &reaction);
    // Identifies the popover's content: account id, message id, emoji, count and revision token.
    [[nodiscard]] QString popoverKey() const;

    // The pointer entered (true) or left (false) the pill or its popover.
    void hoverChanged(bool hovering);
    // Shows who reacted at once.
    void showReactionDetails();
    [[nodiscard]] bool isPopoverShown() const { return m_shown; }
    [[nodiscard]] ReactionPopoverWindow *popover() const;
    [[nodiscard]] ReactionPeoplePopover *popoverContent() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void toggle();
    void setPopoverShown(bool shown);
    // Makes the content anew when its key changed.
    void refreshPopoverContent();
    // The count as it follows the emoji: two spaces, the number.
    [[nodiscard]] QString countText() const;
    [[nodiscard]] TaskHandle afterDelay(double seconds, bool shown);

    QPointer<AppModel> m_model;
    Clock &m_clock;
    ChatMessage m_message;
    MessageReaction m_reaction;
    double m_textScale = 1.0;
    bool m_shown = false;
    TaskHandle m_enterTask;
    TaskHandle m_leaveTask;
    QPointer<ReactionPopoverWindow> m_popover;
    QString m_contentKey;
    QList<QMetaObject::Connection> m_popoverWatches;
};

} // namespace orvane
