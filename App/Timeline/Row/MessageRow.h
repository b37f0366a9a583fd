#pragma once

#include "App/Timeline/Row/MessageRowServices.h"
#include "Chat/ChatMessage.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace orvane {

class AppModel;
class AvatarView;
class HeightForWidthTextItem;
class MessageActionMenuButton;
class MessageHoverToolbar;
class MessageText;
class PendingSendControls;
class ReplyCountButton;

// The view of one message: avatar, sender, time, "edited", the actions button, the text (or
// "Message deleted"), attachments, the send controls' place, a notice for content only Google
// Chat shows, reactions and the reply count. While the pointer is over a confirmed message a
// toolbar in the top trailing corner offers a reaction and a reply. Rows shown outside the table
// timeline (`inThread`) have the message's context menu; in the table the cell offers it. Its
// height for a width is what the table measures.
class MessageRow final : public QWidget {
    Q_OBJECT

public:
    // What the row shows. Two values are equal when they hold the same model and equal messages,
    // text scales, reply counts and `inThread`; the pointer and picker states are the widget's.
    struct Value {
        AppModel *model = nullptr;
        ChatMessage message;
        double textScale = 1.0;
        qint64 replyCount = 0;
        bool inThread = false;
        friend bool operator==(const Value &, const Value &) = default;
    };

    MessageRow(AppModel &model, MessageRowServices services, QWidget *parent = nullptr);

    // Shows `value`, touching only what differs from the value shown. Its model must be the row's.
    void setValue(const Value &value);
    [[nodiscard]] const Value &value() const { return m_value; }

    [[nodiscard]] bool isHovered() const { return m_hover; }
    [[nodiscard]] bool isReactionPickerShown() const { return m_reactionPicker; }
    // A row given another message identity starts with the pointer outside and no picker.
    void resetViewState();

    [[nodiscard]] MessageActionMenuButton &actionsButton() const { return *m_actions; }
    [[nodiscard]] MessageHoverToolbar &hoverToolbar() const { return *m_toolbar; }
    // Where the pending send controls go: there for a message not deleted and not confirmed.
    [[nodiscard]] QVBoxLayout &sendControlsSlot() const { return *m_sendControls; }
    [[nodiscard]] PendingSendControls *sendControls() const { return m_pendingSendControls; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    void applyFonts();
    void applyColours();
    void showHeader();
    void showBody();
    void showAttachments();
    void showSendControls();
    void showNotice();
    void showReactions();
    void showReplyCount();
    void setHover(bool hover);
    void setReactionPicker(bool shown);
    void updateToolbar();
    void placeToolbar();
    void openThread();

    QPointer<AppModel> m_model;
    MessageRowServices m_services;
    Value m_value;
    bool m_hasValue = false;
    bool m_hover = false;
    bool m_reactionPicker = false;

    AvatarView *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QHBoxLayout *m_header = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_edited = nullptr;
    MessageActionMenuButton *m_actions = nullptr;
    QVBoxLayout *m_column = nullptr;
    MessageText *m_text = nullptr;
    HeightForWidthTextItem *m_textItem = nullptr;
    QLabel *m_deleted = nullptr;
    QWidget *m_attachments = nullptr;
    QVBoxLayout *m_sendControls = nullptr;
    PendingSendControls *m_pendingSendControls = nullptr;
    QWidget *m_notice = nullptr;
    QLabel *m_noticeText = nullptr;
    QWidget *m_reactions = nullptr;
    // The pills shown, by emoji, and the message they belong to.
    QList<QPair<QString, QWidget *>> m_pills;
    QString m_pillsMessageID;
    ReplyCountButton *m_replyCount = nullptr;
    MessageHoverToolbar *m_toolbar = nullptr;
    QPointer<QFrame> m_pickerPopup;
};

} // namespace orvane
