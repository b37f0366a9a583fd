/*
 * Binds each operation to a lambda that forwards to one AppModel, so callers need only the struct.
 * Operations that return a task hand it back unawaited, which leaves waiting and error handling to
 * the caller.
 */
#include "App/Operations/ModelOperations.h"

#include "App/AppModel/AppModel.h"

namespace orvane {

// The lambdas hold a reference to the model, and copies of the struct share it, so none may be
// called once the model is gone.
ModelOperations ModelOperations::standard(AppModel &model) {
    // The model outlives the shell that holds these. The operations the model does not offer yet
    // join here as it gains them.
    ModelOperations operations;
    operations.beginStart = [&model] { model.beginStart(); };
    operations.start = [&model] { return model.start(); };
    operations.signIn = [&model] { return model.signIn(); };
    operations.startDemo = [&model] { return model.startDemo(); };
    // The id arrives by value, so the lambda owns it and can move it on.
    operations.selectConversation = [&model](QString id) { return model.selectConversation(std::move(id)); };
    operations.refresh = [&model] { return model.refresh(); };
    operations.flushDraft = [&model] { return model.flushDraft(); };
    operations.openThread = [&model](ChatMessage root) { return model.openThread(std::move(root)); };
    operations.toggleFavorite = [&model](QString id) { model.toggleFavorite(id); };
    operations.openSearch = [&model](bool allConversations) { model.openSearch(allConversations); };
    operations.chooseAttachment = [&model] { model.chooseAttachment(); };
    operations.send = [&model] { return model.send(); };
    operations.selectAdjacentConversation = [&model](int offset) { model.selectAdjacentConversation(offset); };
    operations.commitEdit = [&model] { return model.commitEdit(); };
    operations.confirmDelete = [&model](ChatMessage message) { return model.confirmDelete(std::move(message)); };
    operations.download = [&model](MessageAttachment attachment, bool open) {
        return model.download(std::move(attachment), open);
    };
    // A member not assigned above stays an empty std::function, which throws when called, so
    // callers test for it first.
    return operations;
}

} // namespace orvane
