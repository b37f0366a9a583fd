#include "App/AppModel/AppModel.h"

namespace orvane {

// The query, sender, dates, switches, results and server-search state stay as they were.
void AppModel::openSearch(bool allConversations) {
    setSearchSpace(allConversations ? std::nullopt : m_selectedID);
    setSearchVisible(true);
    setSelectedSearchMessage(std::nullopt);
    scheduleLocalSearch();
}

} // namespace orvane
