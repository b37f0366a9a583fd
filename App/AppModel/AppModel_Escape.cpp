#include "App/AppModel/AppModel.h"

namespace orvane {

bool AppModel::handleEscape() {
    if (searchVisible()) {
        setSearchVisible(false);
        return true;
    }
    if (thread()) {
        // Not kept: a second press while it runs starts another, which closeThread allows.
        startClosingThread();
        return true;
    }
    if (issue()) {
        setIssue(std::nullopt);
        return true;
    }
    return false;
}

} // namespace orvane
