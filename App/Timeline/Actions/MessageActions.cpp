/*
 * Checks a message's owner, deletion and delivery state to say which actions it offers, and
 * carries out the one chosen. Replying and reacting run as detached tasks over a row service and
 * do nothing when that service is not set. Editing and deleting only record a candidate on the
 * model.
 */
#include "App/Timeline/Actions/MessageActions.h"

#include "App/AppModel/AppModel.h"
#include "App/Timeline/Row/MessageRowServices.h"
#include "Platform/TaskHandle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace orvane {

bool MessageActions::offersOwnerActions(const ChatMessage &message) {
    return message.isOwn && !message.isDeleted && message.delivery == ChatMessage::Delivery::confirmed;
}

bool MessageActions::offersReaction(const ChatMessage &message) {
    return !message.isDeleted && message.delivery == ChatMessage::Delivery::confirmed;
}

void MessageActions::replyInThread(const MessageRowServices &services, const ChatMessage &message) {
    if (!services.openThread)
        return;
    // The service and the message are captured by value, because the caller's references may be
    // gone while the detached task still waits.
    TaskHandle::start([openThread = services.openThread, message](CancelToken) -> QCoro::Task<void> {
        co_await openThread(message);
    }).detach();
}

void MessageActions::copyMessage(const ChatMessage &message) {
    // setText replaces whatever the clipboard held with this one plain-text item.
    QGuiApplication::clipboard()->setText(message.text);
}

void MessageActions::requestReactionPicker(AppModel &model, const ChatMessage &message) {
    // With the model as context object, Qt drops the timer if the model is destroyed first.
    QTimer::singleShot(0, &model, [model = QPointer(&model), id = message.id] {
        if (model)
            model->setReactionPickerMessageID(id);
    });
}

void MessageActions::toggleReaction(const MessageRowServices &services, const QString &emoji,
                                    const ChatMessage &message) {
    if (!services.toggleReaction)
        return;
    TaskHandle::start([toggle = services.toggleReaction, emoji, message](CancelToken) -> QCoro::Task<void> {
        co_await toggle(emoji, message);
    }).detach();
}

void MessageActions::editMessage(AppModel &model, const ChatMessage &message) {
    // The text goes in before the candidate, so whatever reacts to the candidate finds this
    // message's text already there.
    model.setEditingText(message.text);
    model.setEditCandidate(message);
}

void MessageActions::deleteMessage(AppModel &model, const ChatMessage &message) {
    model.setDeleteCandidate(message);
}

void MessageActions::openInGoogleChat(AppModel &model, const ChatMessage &message) {
    model.openInGoogleChat(message);
}

} // namespace orvane
