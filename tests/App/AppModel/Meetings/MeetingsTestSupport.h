#pragma once

#include "App/AppModel/ModelTestSupport.h"
#include "../FakeChatService.h"
#include "support/AsyncTestHelpers.h"
#include "support/RecordingPasteboard.h"

namespace orvane::modeltest {

inline ChatPerson person(const QString &id, const QString &name, const std::optional<QString> &email = std::nullopt) {
    return {id, name, email, std::nullopt};
}

// A signed-in model on a scripted back end and a real cache, online, with conversations A
// ("Design") and B listed and A selected.
class MeetingsTest : public ModelTest {
protected:
    RecordingPasteboard clipboard;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<FakeChatService> chat = std::make_shared<FakeChatService>();
    std::shared_ptr<EncryptedRepository> cache;

    void SetUp() override {
        model = makeModel();
        cache = openRepository();
        model->service = chat;
        model->repository = cache;
        model->setAccount(account());
        model->setConversations({conversation(QStringLiteral("spaces/A")), conversation(QStringLiteral("spaces/B"), "Ops")});
        model->setSelectedID(QStringLiteral("spaces/A"));
    }

    static ComposeTarget target(const QString &spaceID = QStringLiteral("spaces/A"),
                                const std::optional<QString> &threadID = std::nullopt) {
        return {QStringLiteral("users/1"), spaceID, threadID};
    }
};

} // namespace orvane::modeltest
