/*
 * Exercises the composer's send path in AppModel against a scripted chat service. A test sets a
 * draft, starts a send and holds the post at a gate, so the model can be examined while the
 * service has not yet answered. Opening the gate lets the post succeed or fail, and the test then
 * waits for the message list or the issue to change.
 */
#include "App/AppModel/ModelTestSupport.h"
#include "FakeChatService.h"
#include "support/AsyncTestHelpers.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

// A signed-in model on a scripted back end, with a listed conversation selected.
class Sending : public ModelTest {
protected:
    std::unique_ptr<AppModel> model = makeModel();
    std::shared_ptr<FakeChatService> chat = std::make_shared<FakeChatService>();

    void SetUp() override {
        model->service = chat;
        model->setAccount(account());
        model->setConversations({conversation(QStringLiteral("spaces/A"))});
        model->setSelectedID(QStringLiteral("spaces/A"));
    }
};

TEST_F(Sending, ATextIsPostedWithItsMentionsAndShownOnceTheServerHasIt) {
    chat->sendGate = Gate();
    model->setDraftText(QStringLiteral("Hi <users/2>"));
    model->startSending();
    // The composer empties before anything is awaited.
    EXPECT_EQ(model->draftText(), QString());
    ASSERT_EQ(chat->sentIntents.size(), 1);
    EXPECT_EQ(chat->sentIntents.first().text(), QStringLiteral("Hi <users/2>"));
    EXPECT_EQ(chat->sentIntents.first().target(), *model->composeTarget());
    EXPECT_TRUE(model->messages().isEmpty());
    chat->sendGate->open();
    // Opening the gate only lets the waiting send go on. The row appears on a later turn of the
    // event loop, so the loop has to be spun before the list is read.
    ASSERT_TRUE(detail::spinEventLoopUntil([&] { return !model->messages().isEmpty(); }));
    EXPECT_EQ(model->messages().first().text, QStringLiteral("Hi <users/2>"));
}

TEST_F(Sending, AFailedPostPutsTheTextBackOnlyIntoAnUntouchedComposer) {
    chat->sendError = std::make_exception_ptr(ChatError::network());
    chat->sendGate = Gate();
    model->setDraftText(QStringLiteral("first"));
    model->startSending();
    chat->sendGate->open();
    ASSERT_TRUE(detail::spinEventLoopUntil([&] { return model->issue().has_value(); }));
    EXPECT_EQ(model->draftText(), QStringLiteral("first"));
    EXPECT_EQ(model->issue(), ChatError::network().errorDescription());

    model->setIssue(std::nullopt);
    chat->sendGate = Gate();
    // The failure has put "first" back into the composer and the service still holds its error, so
    // this second send fails with the same text. The draft typed during the wait must then win.
    model->startSending();
    model->setDraftText(QStringLiteral("typed meanwhile"));
    chat->sendGate->open();
    ASSERT_TRUE(detail::spinEventLoopUntil([&] { return model->issue().has_value(); }));
    EXPECT_EQ(model->draftText(), QStringLiteral("typed meanwhile"));
    EXPECT_TRUE(model->messages().isEmpty());
}

TEST_F(Sending, CommandsRunAndNothingIsPostedWithoutSomethingToSend) {
    model->setDraftText(QStringLiteral("/help"));
    runTask(model->send());
    EXPECT_TRUE(model->composerHelp());
    model->setComposerHelp(false);
    model->setDraftText(QStringLiteral("   \n"));
    runTask(model->send());
    // With the palette open even a real text is held back: "hello" is neither posted nor cleared.
    model->setPalette(true);
    model->setDraftText(QStringLiteral("hello"));
    runTask(model->send());
    EXPECT_TRUE(chat->sentIntents.isEmpty());
    EXPECT_EQ(model->draftText(), QStringLiteral("hello"));
}

} // namespace
