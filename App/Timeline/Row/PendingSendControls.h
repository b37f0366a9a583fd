#pragma once

#include "App/AppModel/Sending/PendingSendControlState.h"
#include "App/Timeline/Row/MessageRowServices.h"
#include "Chat/ChatMessage.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace orvane {

class AppModel;
class TextLinkButton;

// The strip under an own message the server has not confirmed: where its send stands and the
// matching recovery (send again, recover the draft, throw it away). It reads the model on every
// change of the sends or the network and hands each action back to it; it keeps no state.
class PendingSendControls final : public QWidget {
    Q_OBJECT

public:
    PendingSendControls(AppModel &model, MessageRowServices services, QWidget *parent = nullptr);

    // Only the message's id and delivery matter.
    void setMessage(const ChatMessage &message);

    [[nodiscard]] QLabel &label() const { return *m_label; }
    // "Retry", or "Recover draft" for a send whose file was never prepared; both retry.
    [[nodiscard]] TextLinkButton &retryButton() const { return *m_retry; }
    [[nodiscard]] TextLinkButton &discardButton() const { return *m_discard; }

private:
    void refresh();
    [[nodiscard]] std::optional<PendingSendControlState> state() const;
    void start(const std::function<QCoro::Task<void>(QUuid)> &operation) const;

    QPointer<AppModel> m_model;
    MessageRowServices m_services;
    ChatMessage m_message;
    bool m_warning = false;
    QLabel *m_label = nullptr;
    TextLinkButton *m_retry = nullptr;
    TextLinkButton *m_discard = nullptr;
};

} // namespace orvane
