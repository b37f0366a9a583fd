#pragma once

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Sending/SendTail.h"

#include <QPointer>

#include <memory>

namespace orvane {

class ChatService;
class EncryptedRepository;

// What one run of AppModel::perform keeps for its whole life.
struct AppModel::SendRun {
    explicit SendRun(SendIntent intent) : intent(std::move(intent)) {}

    // The working copy, stored step by step.
    SendIntent intent;
    QPointer<AppModel> model;
    qint64 session = 0;
    std::shared_ptr<EncryptedRepository> cache;
    std::shared_ptr<ChatService> chat;
    // The conversation: sends to it, threads included, leave one after another.
    QString key;
    bool fromComposer = false;
    // The composer's revision right after the run cleared it.
    quint64 revision = 0;
    std::shared_ptr<SendTail> tail;
    // Whether the cache holds the intent.
    bool recorded = true;
    // The fingerprint could not be stored: the intent stays as the cache holds it (without one),
    // and its text stays out of the composer.
    bool fingerprintUnstored = false;

    [[nodiscard]] bool current() const { return model && model->isCurrent(session, cache); }
};

// Thrown inside a run when its session moved on: the run ends with its closing steps alone.
struct SendSessionEnded {};

} // namespace orvane
