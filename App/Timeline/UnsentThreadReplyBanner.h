#pragma once

#include "App/Timeline/Row/MessageRowServices.h"
#include "Chat/SendIntent.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace orvane {

class AppModel;

// The strip under a conversation's messages that tells of a thread reply that was not sent, with
// one way out: open its thread when the thread's root is loaded, else throw the reply away. It
// hides itself while there is no such reply.
class UnsentThreadReplyBanner final : public QWidget {
    Q_OBJECT

public:
    UnsentThreadReplyBanner(AppModel &model, MessageRowServices services, QWidget *parent = nullptr);

    // The first pending reply of `conversationID` that is not being sent and whose thread is not
    // the open one.
    [[nodiscard]] static std::optional<SendIntent> unsentThreadReply(const AppModel &model,
                                                                     const QString &conversationID);
    // The loaded root of that reply's thread.
    [[nodiscard]] static std::optional<ChatMessage> threadRoot(const AppModel &model, const SendIntent &reply);

    [[nodiscard]] QPushButton &button() const { return *m_button; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void act();

    AppModel &m_model;
    MessageRowServices m_services;
    QPushButton *m_button = nullptr;
};

} // namespace orvane
