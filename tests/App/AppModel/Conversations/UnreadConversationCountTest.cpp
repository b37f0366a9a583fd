#include "App/AppModel/ModelTestSupport.h"

#include "App/AppModel/Conversations/UnreadConversationCount.h"

#include <functional>

namespace orvane::modeltest {
namespace {

class UnreadConversationCountTest : public ModelTest {
protected:
    void SetUp() override {
        model = makeModel();
        QList<Conversation> listed;
        for (const char *id : {"spaces/A", "spaces/B", "spaces/C", "spaces/D"})
            listed.append(conversation(QString::fromLatin1(id)));
        listed[1].unread = true;
        listed[3].unread = true;
        model->setConversations(listed);
    }
    void markUnread(qsizetype position, bool unread) {
        model->editConversation(position, [&](Conversation &edited) { edited.unread = unread; });
    }
    qint64 counted() { return unread.count(model->conversations(), model->conversationEdits); }
    qint64 walked() const {
        qint64 count = 0;
        for (const Conversation &conversation : model->conversations())
            count += conversation.unread ? 1 : 0;
        return count;
    }

    std::unique_ptr<AppModel> model;
    UnreadConversationCount unread;
};

TEST_F(UnreadConversationCountTest, FollowsEditsInPlaceAndCountsAgainAfterAnyOtherChange) {
    ASSERT_EQ(counted(), 2);
    const std::vector<std::pair<const char *, std::function<void()>>> steps{
        {"one edit", [&] { markUnread(0, true); }},
        {"several edits, one undoing another",
         [&] {
             markUnread(3, false);
             markUnread(2, true);
             markUnread(2, false);
             model->editConversation(1, [](Conversation &edited) { edited.title = QStringLiteral("Renamed"); });
         }},
        {"an edit that changes nothing", [&] { markUnread(0, true); }},
        {"a new list of the same length",
         [&] {
             QList<Conversation> listed = model->conversations();
             for (Conversation &conversation : listed)
                 conversation.unread = !conversation.unread;
             model->setConversations(listed);
         }},
        {"a change of the whole list, then an edit",
         [&] {
             model->editConversations([](QList<Conversation> &list) { list.removeFirst(); });
             markUnread(0, true);
         }},
        {"more edits than are remembered",
         [&] {
             for (std::size_t edit = 0; edit <= ConversationEdits::kMostRemembered; ++edit)
                 markUnread(qsizetype(edit % 3), edit % 2 == 0);
         }},
    };
    for (const auto &[name, step] : steps) {
        step();
        EXPECT_EQ(counted(), walked()) << name;
        EXPECT_EQ(counted(), walked()) << name << ", counted again";
    }
}

} // namespace
} // namespace orvane::modeltest
