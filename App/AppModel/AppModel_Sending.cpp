#include "App/AppModel/AppModel.h"

#include "App/AppModel/ErrorDescription.h"
#include "Chat/ChatService.h"
#include "Platform/Clock.h"

namespace orvane {

namespace {

QCoro::Task<void> sendOf(QPointer<AppModel> model) {
    if (model)
        co_await model->send();
}

} // namespace

void AppModel::startSending() {
    sendOf(QPointer(this));
}

// Recording sends in the cache, retrying them and showing them while they travel come with the
// send pipeline. Until then the text is posted at once and shown when the server has it; the
// composer empties first and gets the text back when the post fails, unless the user has written
// in it meanwhile.
QCoro::Task<void> AppModel::send() {
    if (runComposerCommand())
        co_return;
    const std::optional<ComposeTarget> target = composeTarget();
    if (!canSend() || !target || m_stagedFile || !service)
        co_return;
    const QString text = m_draftText;
    const SendIntent intent(QUuid::createUuid(), *target, text, std::nullopt, std::nullopt,
                            m_environment.clock->wallNow(), std::nullopt, SendIntent::State::posting);
    const std::shared_ptr<ChatService> chat = service;
    const qint64 session = sessionVersion;
    const QPointer<AppModel> model(this);
    setDraftText(QString());
    const quint64 revision = composerRevision;
    std::optional<ChatMessage> sent;
    std::exception_ptr failure;
    try {
        sent = co_await chat->send(intent, CancelToken::none());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model || !model->isCurrent(session, nullptr))
        co_return;
    if (failure) {
        if (model->composerRevision == revision && model->composeTarget() == target)
            model->setDraftText(text);
        model->setIssue(errors::userFacingDescription(failure));
        co_return;
    }
    if (model->selectedID() != sent->spaceID)
        co_return;
    if (const std::optional<ChatMessage> &thread = model->thread(); thread && target->threadID &&
                                                                    thread->threadID == target->threadID)
        model->setThreadMessages(mergeMessages(model->threadMessages(), {*sent}));
    model->setMessages(mergeMessages(model->messages(), {*sent}));
}

} // namespace orvane
