#pragma once

#include "App/Timeline/Row/MessageRowServices.h"
#include "Chat/ChatMessage.h"

#include <QFrame>
#include <QPointer>

#include <functional>

namespace orvane {

class AppModel;

// The pop-up of a message's actions button: the reaction picker on top (for a confirmed message
// that is not deleted, when the reactions area lends one), then, when asked for, the action
// list: Reply in thread, Copy message, Edit and Delete under the owner rule, Open in Google
// Chat. Every choice and Escape run `dismiss` first.
class MessageActionPanel final : public QFrame {
    Q_OBJECT

public:
    static constexpr int kWidth = 265;

    MessageActionPanel(const ChatMessage &message, AppModel &model, const MessageRowServices &services,
                       bool showsActionList, std::function<void()> dismiss, QWidget *parent = nullptr);

    // Nothing to show: no picker and no list.
    [[nodiscard]] bool isEmpty() const { return m_isEmpty; }

signals:
    // Hidden, whether by a choice, by Escape or by a click outside.
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void addActionList();
    void addEntry(const QString &title, const QString &symbol, std::function<void(AppModel &)> action);
    void addDivider(QLayout *layout);

    ChatMessage m_message;
    QPointer<AppModel> m_model;
    MessageRowServices m_services;
    std::function<void()> m_dismiss;
    QLayout *m_list = nullptr;
    bool m_isEmpty = true;
};

} // namespace orvane
