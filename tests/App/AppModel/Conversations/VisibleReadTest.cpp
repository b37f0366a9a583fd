#include "../ConversationTestSupport.h"

namespace orvane::modeltest {
namespace {

const QString kA = QStringLiteral("spaces/A");

class VisibleReadTest : public ConversationTest {
protected:
    void SetUp() override {
        ConversationTest::SetUp();
        model->setSelectedID(kA);
        arrangeUnreadInView();
    }
    // A unread with its newest root at 200 and its newest rows in view; nothing marked yet.
    void arrangeUnreadInView() {
        model->setPalette(false);
        model->setComposerHelp(false);
        model->isApplicationActive = [] { return true; };
        model->setIsViewingLatestMessages(true);
        Conversation unread = conversation(kA, "Alpha");
        unread.unread = true;
        unread.newestRootAt = Timestamp{200};
        model->setConversations({unread});
        model->locallyReadThrough.clear();
        for (auto &[id, task] : model->readTasks)
            task.cancel();
        model->readTasks.clear();
    }
    ChatMessage withDelivery(ChatMessage message, ChatMessage::Delivery delivery) {
        message.delivery = delivery;
        return message;
    }
};

TEST_F(VisibleReadTest, TheNewestConfirmedRowInViewMarksTheConversationRead) {
    struct Case {
        const char *name;
        QList<ChatMessage> rows;
        std::function<void(AppModel &)> arrange;
        std::optional<Timestamp> readThrough;
        bool unread;
    };
    const ChatMessage older = at(message("spaces/A/messages/1"), 150);
    const ChatMessage newest = at(message("spaces/A/messages/2"), 200);
    const ChatMessage failed = withDelivery(at(message("spaces/A/messages/3"), 300), ChatMessage::Delivery::failed);
    const auto nothing = [](AppModel &) {};
    for (const Case &c : {
             Case{"newest root read", {older, newest}, nothing, Timestamp{200}, false},
             Case{"a failed send passed over", {older, failed}, nothing, Timestamp{150}, true},
             Case{"only local sends", {failed}, nothing, std::nullopt, true},
             Case{"palette shown", {newest}, [](AppModel &m) { m.setPalette(true); }, std::nullopt, true},
             Case{"composer help shown", {newest}, [](AppModel &m) { m.setComposerHelp(true); }, std::nullopt, true},
             Case{"another application active", {newest}, [](AppModel &m) { m.isApplicationActive = [] { return false; }; },
                  std::nullopt, true},
             Case{"newest rows not in view", {newest}, [](AppModel &m) { m.setIsViewingLatestMessages(false); },
                  std::nullopt, true},
             Case{"not listed", {newest}, [](AppModel &m) { m.setConversations({}); }, std::nullopt, true},
         }) {
        SCOPED_TRACE(c.name);
        arrangeUnreadInView();
        model->setMessages(c.rows);
        c.arrange(*model);
        model->markVisibleConversationRead();
        EXPECT_EQ(model->locallyReadThrough.contains(kA) ? std::optional<Timestamp>(model->locallyReadThrough.value(kA))
                                                           : std::nullopt,
                  c.readThrough);
        if (!model->conversations().isEmpty()) {
            EXPECT_EQ(model->conversations()[0].unread, c.unread);
        }
        EXPECT_EQ(model->readTasks.count(kA), c.readThrough ? 1u : 0u);
    }
}

TEST_F(VisibleReadTest, AnEarlierReadTimeKeepsTheMarkAndStillSyncs) {
    model->locallyReadThrough.insert(kA, Timestamp{500});
    model->editConversations([](QList<Conversation> &list) { list[0].newestRootAt.reset(); });
    model->markReadIfVisible(kA, Timestamp{700'000'000});
    EXPECT_FALSE(model->conversations()[0].unread);
    model->readTasks.clear();
    model->markReadIfVisible(kA, Timestamp{100});
    EXPECT_EQ(model->locallyReadThrough.value(kA), Timestamp{700'000'000});
    EXPECT_EQ(model->readTasks.count(kA), 1u);
}

} // namespace
} // namespace orvane::modeltest
