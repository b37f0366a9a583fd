// Read state: what the user read here, stored in the cache and confirmed with the server.
//
// Least form until read state is built in full: one task per conversation stores the local read
// time and confirms it with the back end.

#include "App/AppModel/AppModel.h"

#include "Chat/ChatService.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

void AppModel::markRead(const QString &conversationID) {
    if (!repository || !service || readTasks.count(conversationID) != 0)
        return;
    const auto mark = locallyReadThrough.constFind(conversationID);
    if (mark == locallyReadThrough.constEnd())
        return;
    readTasks.emplace(conversationID,
                      TaskHandle::start([model = QPointer<AppModel>(this), session = sessionVersion, cache = repository,
                                         backEnd = service, conversationID,
                                         through = mark.value()](CancelToken token) -> QCoro::Task<void> {
                          bool confirmed = false;
                          try {
                              co_await cache->recordLocalRead(conversationID, through);
                              co_await backEnd->markRead(conversationID, through, token);
                              confirmed = true;
                          } catch (...) {
                              // Tried again at the next flush.
                          }
                          if (!model || !model->isCurrent(session, cache))
                              co_return;
                          if (confirmed)
                              model->confirmedReadThrough.insert(conversationID, through);
                          model->readTasks.erase(conversationID);
                      }));
}

} // namespace orvane
