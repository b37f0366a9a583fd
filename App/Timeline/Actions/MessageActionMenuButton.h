#pragma once

#include "App/Timeline/Actions/MessageActionPanel.h"
#include "App/Timeline/Row/MessageRowServices.h"
#include "Chat/ChatMessage.h"

#include <QAbstractButton>
#include <QPointer>

namespace orvane {

class AppModel;

// The "ellipsis" button in a message's header. Pressing it, or Down Arrow while it has focus,
// opens its panel with the actions; the panel also opens, with the reaction picker alone, while
// the model names this message in `reactionPickerMessageID`. A click outside, Escape, any choice
// and a change of the selected conversation close it, and clear the model's picker only when it
// names this message.
class MessageActionMenuButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kSide = 18;
    static constexpr qsizetype kAccessibleTextLength = 60;

    MessageActionMenuButton(AppModel &model, MessageRowServices services, QWidget *parent = nullptr);

    void setMessage(const ChatMessage &message);
    [[nodiscard]] const ChatMessage &message() const { return m_message; }

    [[nodiscard]] bool isExpanded() const { return m_expanded; }
    // The panel while it shows.
    [[nodiscard]] MessageActionPanel *panel() const { return m_panel; }
    // Closes the panel as a click outside would.
    void dismiss();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void expand();
    void updatePresentation();
    [[nodiscard]] bool pickerNamesThisMessage() const;
    void closePanel();

    QPointer<AppModel> m_model;
    MessageRowServices m_services;
    ChatMessage m_message;
    bool m_expanded = false;
    QPointer<MessageActionPanel> m_panel;
    // What the shown panel was built for, so that it is rebuilt when that changes.
    bool m_panelShowsList = false;
};

} // namespace orvane
