#include "App/AppModel/AppModel.h"

#include "Platform/CancelToken.h"

namespace orvane {

QCoro::Task<void> AppModel::notifyIncomingMessages(QList<IncomingMessage> messages,
                                                   std::shared_ptr<GoogleChatService> google,
                                                   std::shared_ptr<EncryptedRepository> repository,
                                                   qint64 session) {
    Q_UNUSED(messages);
    Q_UNUSED(google);
    if (!isCurrent(session, repository))
        throw CancellationError();
    co_return;
}

} // namespace orvane
