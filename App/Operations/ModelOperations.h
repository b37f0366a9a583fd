#pragma once

#include "Chat/ChatMessage.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace orvane {

class AppModel;

// The model's operations that the shell calls, in one place so that tests can hold them at gates.
// Some come with the model's later topics (threads, favourites, unread stepping, drafts,
// sending, editing, deleting, search): an absent one leaves its command disabled, or its step
// skipped. standard() fills in those the model has.
struct ModelOperations {
    // Begins start-up's first reads before the window is built; start() goes on with them.
    std::function<void()> beginStart;
    std::function<QCoro::Task<void>()> start;
    std::function<QCoro::Task<void>()> signIn;
    std::function<QCoro::Task<void>()> startDemo;
    std::function<QCoro::Task<void>(QString)> selectConversation;
    std::function<QCoro::Task<void>()> refresh;
    // Saves the composer's draft at once; throws when it cannot be saved.
    std::function<QCoro::Task<void>()> flushDraft;
    std::function<QCoro::Task<void>(ChatMessage)> openThread;
    std::function<void(QString)> toggleFavorite;
    std::function<void(int)> selectAdjacentConversation;
    std::function<void(bool)> openSearch;
    std::function<void()> chooseAttachment;
    std::function<QCoro::Task<void>()> send;
    std::function<QCoro::Task<void>()> commitEdit;
    std::function<QCoro::Task<void>(ChatMessage)> confirmDelete;
    // Saves an attachment where the user chooses; `open` then opens the saved file.
    std::function<QCoro::Task<void>(MessageAttachment, bool open)> download;

    [[nodiscard]] static ModelOperations standard(AppModel &model);
};

} // namespace orvane
