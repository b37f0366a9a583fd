/*
 * Finds a pending thread reply that is neither on its way nor in the thread now open, and offers
 * one button for it. The constructor ties refresh() to the model's signals, and refresh() takes
 * visibility, label and enabled state from the model alone. No reply is remembered: a click runs
 * the same lookups again, unsentThreadReply() and then threadRoot(), so it acts on what is pending
 * at that moment.
 */
#include "App/Timeline/UnsentThreadReplyBanner.h"

#include "App/AppModel/AppModel.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/SystemColors.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/ThemedLabel.h"
#include "Platform/TaskHandle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace orvane {

UnsentThreadReplyBanner::UnsentThreadReplyBanner(AppModel &model, MessageRowServices services, QWidget *parent)
    : QWidget(parent), m_model(model), m_services(std::move(services)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    const auto primary = [](Appearance appearance) { return hierarchicalColor(Hierarchy::primary, appearance); };
    row->addWidget(new ThemedSymbol(QStringLiteral("exclamationmark.circle"), 12, primary, this));
    auto *text = new ThemedLabel(primary, QStringLiteral("A thread reply wasn't sent."), this);
    text->setFont(systemFont(10));
    row->addWidget(text);
    row->addStretch(1);
    m_button = new QPushButton(this);
    row->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &UnsentThreadReplyBanner::act);
    // Each of these can change the outcome: the selection and the open thread decide which replies
    // count, the pending and in-flight lists supply the candidates, and the messages decide
    // whether a root is found.
    for (auto signal : {&AppModel::selectedIDChanged, &AppModel::pendingOperationsChanged,
                        &AppModel::inFlightSendsChanged, &AppModel::threadChanged, &AppModel::messagesChanged})
        connect(&model, signal, this, &UnsentThreadReplyBanner::refresh);
    refresh();
}

std::optional<SendIntent> UnsentThreadReplyBanner::unsentThreadReply(const AppModel &model,
                                                                     const QString &conversationID) {
    const std::optional<QString> openThread = model.thread() ? model.thread()->threadID : std::nullopt;
    for (const SendIntent &intent : model.pendingOperations()) {
        const ComposeTarget &target = intent.target();
        if (target.spaceID != conversationID || !target.threadID || model.inFlightSends().contains(intent.id()))
            continue;
        // With unsent replies in threads A and B and A open, the one in B is returned.
        if (openThread && *openThread == *target.threadID)
            continue;
        return intent;
    }
    return std::nullopt;
}

std::optional<ChatMessage> UnsentThreadReplyBanner::threadRoot(const AppModel &model, const SendIntent &reply) {
    for (const ChatMessage &message : model.messages()) {
        if (message.threadID == reply.target().threadID && !message.isThreadReply)
            return message;
    }
    return std::nullopt;
}

void UnsentThreadReplyBanner::refresh() {
    const std::optional<SendIntent> reply =
        m_model.selectedID() ? unsentThreadReply(m_model, *m_model.selectedID()) : std::nullopt;
    setVisible(reply.has_value());
    if (!reply)
        return;
    const bool rootLoaded = threadRoot(m_model, *reply).has_value();
    m_button->setText(rootLoaded ? QStringLiteral("Open thread") : QStringLiteral("Discard"));
    // Opening needs only the model, but discarding needs the service, so without it the button is
    // shown disabled.
    m_button->setEnabled(rootLoaded || bool(m_services.discard));
}

void UnsentThreadReplyBanner::act() {
    const std::optional<SendIntent> reply =
        m_model.selectedID() ? unsentThreadReply(m_model, *m_model.selectedID()) : std::nullopt;
    if (!reply)
        return;
    if (const std::optional<ChatMessage> root = threadRoot(m_model, *reply)) {
        // The coroutine can outlast this call, so it holds a guarded pointer to the model and its
        // own copy of the root.
        TaskHandle::start([model = QPointer(&m_model), root = *root](CancelToken) -> QCoro::Task<void> {
            if (model)
                co_await model->openThread(root);
        }).detach();
    } else if (m_services.discard) {
        // The callback and the ID are copied, so that the task does not depend on the banner while
        // it runs.
        TaskHandle::start([discard = m_services.discard, id = reply->id()](CancelToken) -> QCoro::Task<void> {
            co_await discard(id);
        }).detach();
    }
}

void UnsentThreadReplyBanner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QColor wash = systemOrange().resolved(this);
    wash.setAlphaF(0.08f);
    painter.fillRect(rect(), wash);
}

} // namespace orvane
