#include "App/AppModel/AppModel.h"

namespace orvane {

namespace {

QCoro::Task<void> closeThreadOf(QPointer<AppModel> model) {
    if (model)
        co_await model->closeThread();
}

} // namespace

bool AppModel::handleEscape() {
    if (searchVisible()) {
        setSearchVisible(false);
        return true;
    }
    if (thread()) {
        // Not kept: a second press while it runs starts another, which closeThread allows.
        closeThreadOf(QPointer(this));
        return true;
    }
    if (issue()) {
        setIssue(std::nullopt);
        return true;
    }
    return false;
}

} // namespace orvane
