#include "MeetingsTestSupport.h"

#include "App/AppModel/Meetings/MeetingSheet.h"

#include <QSignalSpy>

namespace orvane::modeltest {
namespace {

const QString kLink = QStringLiteral("https://meet.google.com/abc-defg-hij");
const QString kUncertain = QStringLiteral("Creation was not confirmed. A meeting may already exist. Check Google Meet "
                                          "before deliberately creating another link. ");
const QString kKeepPrefix = QStringLiteral("Keep or copy the link above; recovery could not be completed. ");

MeetingLink link(const QString &uri = kLink) {
    return {QStringLiteral("spaces/meet-1"), QUrl(uri)};
}

SendIntent share(SendIntent::State state, const ComposeTarget &where, const QString &text = kLink) {
    return SendIntent(QUuid::createUuid(), where, text, std::nullopt, std::nullopt, Timestamp{700'000'000},
                      std::nullopt, state);
}

class MeetingSheetTest : public MeetingsTest {
protected:
    // A sheet as the window opens it, once its saved link is read.
    std::shared_ptr<MeetingSheet> open(int intent = MeetingSheet::createOnly) {
        auto sheet = std::make_shared<MeetingSheet>(*model, clock, urlOpener, clipboard);
        sheet->start();
        EXPECT_TRUE(waitUntil([&] { return !sheet->loading(); }));
        sheet->setIntent(intent);
        return sheet;
    }
    void press(MeetingSheet &sheet) { runTask(sheet.submit()); }
    void store(const MeetingLink &saved, const ComposeTarget &where = target()) {
        runTask(cache->saveMeetingLink(saved, where));
    }
    void store(const SendIntent &intent) { runTask(cache->updateSendIntent(intent)); }
    std::optional<SendIntent> stored(const QUuid &id) {
        for (const SendIntent &intent : runTask(cache->sendIntents())) {
            if (intent.id() == id)
                return intent;
        }
        return std::nullopt;
    }
};

TEST_F(MeetingSheetTest, AShareIsThisLinkToThisTargetWithoutAFile) {
    struct Case {
        const char *name;
        SendIntent intent;
        bool matches;
    };
    const Case cases[] = {
        {"same", share(SendIntent::State::prepared, target()), true},
        {"in a thread", share(SendIntent::State::prepared, target(QStringLiteral("spaces/A"), QStringLiteral("t"))), false},
        {"another space", share(SendIntent::State::prepared, target(QStringLiteral("spaces/B"))), false},
        {"another account",
         share(SendIntent::State::prepared, {QStringLiteral("users/9"), QStringLiteral("spaces/A"), std::nullopt}), false},
        {"another text", share(SendIntent::State::prepared, target(), kLink + u'/'), false},
        {"with a file",
         SendIntent(QUuid::createUuid(), target(), kLink, QUrl::fromLocalFile(QStringLiteral("/tmp/a")), std::nullopt,
                    Timestamp{700'000'000}, std::nullopt, SendIntent::State::prepared),
         false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MeetingSheet::isShareOfLink(c.intent, target(), link()), c.matches) << c.name;
    EXPECT_FALSE(MeetingSheet::isShareOfLink(share(SendIntent::State::prepared, target()),
                                             target(QStringLiteral("spaces/A"), QStringLiteral("t")), link()));
}

TEST_F(MeetingSheetTest, WhatIsStoredForTheTargetDecidesTheButton) {
    using State = SendIntent::State;
    struct Case {
        const char *stored;
        std::optional<MeetingLink> saved;
        std::optional<State> shared;
        QStringList titles;
        bool disabled;
        std::optional<QString> failure;
    };
    const QStringList saved{QStringLiteral("Done"), QStringLiteral("Share saved link"),
                            QStringLiteral("Share saved link")};
    const QString pending = QStringLiteral(
        "Sharing may already have succeeded. Resolve the pending send in this conversation before sharing again.");
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt,
         {QStringLiteral("Create link"), QStringLiteral("Create and share"), QStringLiteral("Create, share and open")},
         false, std::nullopt},
        {"a link", link(), std::nullopt, saved, false, std::nullopt},
        {"a link and a failed share", link(), State::failed, saved, false, std::nullopt},
        {"a link and a queued share", link(), State::prepared, saved, false, std::nullopt},
        {"a link and a share posting", link(), State::posting, saved, true, pending},
        {"a link and an ambiguous share", link(), State::ambiguous, saved, true, pending},
        {"a link and a confirmed share", link(), State::confirmed,
         {QStringLiteral("Done"), QStringLiteral("Done"), QStringLiteral("Open shared meeting")}, false, std::nullopt},
        {"a share without its link", std::nullopt, State::confirmed,
         {QStringLiteral("Create link"), QStringLiteral("Create and share"), QStringLiteral("Create, share and open")},
         false, std::nullopt},
    };
    int space = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        const QString spaceID = QStringLiteral("spaces/S%1").arg(++space);
        model->editConversations([&](QList<Conversation> &list) { list.append(conversation(spaceID)); });
        model->setSelectedID(spaceID);
        if (c.saved)
            store(*c.saved, target(spaceID));
        if (c.shared)
            store(share(*c.shared, target(spaceID)));
        const auto sheet = open();
        EXPECT_EQ(sheet->linkSaved(), c.saved.has_value());
        EXPECT_EQ(sheet->failure(), c.failure);
        for (int intent = 0; intent < 3; ++intent) {
            sheet->setIntent(intent);
            EXPECT_EQ(sheet->primaryTitle(), c.titles.at(intent)) << "intent " << intent;
            EXPECT_EQ(sheet->isPrimaryDisabled(), c.disabled) << "intent " << intent;
        }
    }
}

TEST_F(MeetingSheetTest, TheButtonWaitsForTheNetworkTheOtherSendsAndARealAccount) {
    const auto sheet = open();
    EXPECT_FALSE(sheet->isPrimaryDisabled());
    QSignalSpy changes(sheet.get(), &MeetingSheet::changed);
    model->setOnline(false);
    EXPECT_TRUE(sheet->isPrimaryDisabled());
    model->setOnline(true);
    model->setInFlightSends({QUuid::createUuid()});
    EXPECT_TRUE(sheet->isPrimaryDisabled());
    model->setInFlightSends({});
    model->setIsDemo(true);
    EXPECT_TRUE(sheet->isPrimaryDisabled());
    EXPECT_EQ(changes.count(), 5) << "the view follows each of them";
}

TEST_F(MeetingSheetTest, TheTargetIsTheSelectionAndItsThreadWhenTheSheetOpens) {
    ChatMessage root = message(QStringLiteral("spaces/A/messages/1"));
    root.threadID = QStringLiteral("spaces/A/threads/1");
    model->setThread(root);
    const auto inThread = open();
    EXPECT_EQ(inThread->destination(), QStringLiteral("Design · selected thread"));
    EXPECT_EQ(inThread->capturedTarget(), target(QStringLiteral("spaces/A"), QStringLiteral("spaces/A/threads/1")));
    model->setSelectedID(QStringLiteral("spaces/B"));
    EXPECT_EQ(inThread->capturedTarget()->spaceID, QStringLiteral("spaces/A")) << "captured once";

    model->setThread(std::nullopt);
    model->setSelectedID(std::nullopt);
    const auto nothing = open();
    EXPECT_EQ(nothing->destination(), QStringLiteral("No conversation"));
    EXPECT_FALSE(nothing->capturedTarget().has_value());
    EXPECT_TRUE(nothing->isPrimaryDisabled());
}

TEST_F(MeetingSheetTest, ALinkSavedForOneTargetIsNotOfferedForAnother) {
    store(link());
    model->setSelectedID(QStringLiteral("spaces/B"));
    EXPECT_FALSE(open()->link().has_value());
    model->setSelectedID(QStringLiteral("spaces/A"));
    ChatMessage root = message(QStringLiteral("spaces/A/messages/1"));
    root.threadID = QStringLiteral("spaces/A/threads/1");
    model->setThread(root);
    EXPECT_FALSE(open()->link().has_value());
    model->setThread(std::nullopt);
    EXPECT_EQ(open()->link()->uri, QUrl(kLink));
}

TEST_F(MeetingSheetTest, ALinkOnlyIsCreatedOnceSavedAndThenDone) {
    const auto sheet = open(MeetingSheet::createOnly);
    QSignalSpy dismissed(sheet.get(), &MeetingSheet::dismissRequested);
    press(*sheet);
    EXPECT_EQ(chat->meetingCalls, 1);
    EXPECT_EQ(sheet->link()->uri, QUrl(kLink));
    EXPECT_TRUE(sheet->linkSaved());
    EXPECT_EQ(sheet->completion(), QStringLiteral("Link created. Nothing has been posted."));
    EXPECT_FALSE(sheet->working());
    EXPECT_EQ(sheet->primaryTitle(), QStringLiteral("Done"));
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_EQ(runTask(cache->meetingLink(target()))->uri, QUrl(kLink));
    EXPECT_TRUE(chat->sentIntents.isEmpty());

    press(*sheet);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(chat->meetingCalls, 1);
}

TEST_F(MeetingSheetTest, ASavedLinkIsSharedOnceAndNeverCreatedAgain) {
    store(link());
    const auto sheet = open(MeetingSheet::createAndShare);
    QSignalSpy dismissed(sheet.get(), &MeetingSheet::dismissRequested);
    EXPECT_EQ(sheet->primaryTitle(), QStringLiteral("Share saved link"));
    press(*sheet);
    EXPECT_EQ(chat->meetingCalls, 0);
    ASSERT_EQ(chat->sentIntents.size(), 1);
    EXPECT_EQ(chat->sentIntents.first().text(), kLink);
    EXPECT_EQ(chat->sentIntents.first().target(), target());
    EXPECT_EQ(stored(chat->sentIntents.first().id())->state, SendIntent::State::confirmed);
    EXPECT_EQ(sheet->completion(), QStringLiteral("Link shared to Design."));
    EXPECT_EQ(dismissed.count(), 1);

    const auto again = open(MeetingSheet::createShareAndOpen);
    EXPECT_EQ(again->primaryTitle(), QStringLiteral("Open shared meeting"));
    press(*again);
    EXPECT_EQ(chat->sentIntents.size(), 1);
    EXPECT_EQ(urlOpener.openedUrls(), QList<QUrl>{QUrl(kLink)});
}

TEST_F(MeetingSheetTest, AFailedShareIsPostedAgainAsTheSameIntent) {
    store(link());
    const SendIntent failed = share(SendIntent::State::failed, target());
    store(failed);
    const auto sheet = open(MeetingSheet::createAndShare);
    press(*sheet);
    ASSERT_EQ(chat->sentIntents.size(), 1);
    EXPECT_EQ(chat->sentIntents.first().id(), failed.id());
    EXPECT_EQ(stored(failed.id())->state, SendIntent::State::confirmed);
    EXPECT_EQ(runTask(cache->sendIntents()).size(), 1);
}

TEST_F(MeetingSheetTest, AShareThatMovedOnSinceTheSheetOpenedIsNotPostedAgain) {
    store(link());
    SendIntent moving = share(SendIntent::State::failed, target());
    store(moving);
    const auto confirmedMeanwhile = open(MeetingSheet::createAndShare);
    moving.state = SendIntent::State::confirmed;
    store(moving);
    press(*confirmedMeanwhile);
    EXPECT_TRUE(chat->sentIntents.isEmpty());
    EXPECT_EQ(confirmedMeanwhile->completion(), QStringLiteral("Link shared to Design."));
    EXPECT_EQ(stored(moving.id())->state, SendIntent::State::confirmed);

    SendIntent other = share(SendIntent::State::failed, target(QStringLiteral("spaces/B")));
    model->setSelectedID(QStringLiteral("spaces/B"));
    store(link(), target(QStringLiteral("spaces/B")));
    store(other);
    const auto postingMeanwhile = open(MeetingSheet::createAndShare);
    other.state = SendIntent::State::posting;
    store(other);
    press(*postingMeanwhile);
    EXPECT_TRUE(chat->sentIntents.isEmpty());
    EXPECT_EQ(postingMeanwhile->failure(),
              QStringLiteral("Sharing may already have succeeded. Resolve this pending send in the conversation "
                             "before sharing again."));
}

TEST_F(MeetingSheetTest, AShareNotConfirmedSaysSoAndKeepsTheLink) {
    chat->sendError = std::make_exception_ptr(ChatError::network());
    const auto sheet = open(MeetingSheet::createAndShare);
    press(*sheet);
    EXPECT_TRUE(sheet->linkSaved());
    EXPECT_EQ(sheet->failure(), QStringLiteral("The link is saved, but sharing is not confirmed. Resolve the pending "
                                               "send in this conversation."));
    EXPECT_FALSE(sheet->completion().has_value());
    EXPECT_EQ(sheet->primaryTitle(), QStringLiteral("Share saved link"));
}

TEST_F(MeetingSheetTest, AFailedCreationBlocksTheButtonForTheSheetsLife) {
    chat->meetingError = std::make_exception_ptr(ChatError::network());
    const auto sheet = open(MeetingSheet::createAndShare);
    press(*sheet);
    EXPECT_TRUE(sheet->creationUncertain());
    EXPECT_FALSE(sheet->link().has_value());
    EXPECT_EQ(sheet->failure(), kUncertain + ChatError::network().errorDescription());
    for (int intent = 0; intent < 3; ++intent) {
        sheet->setIntent(intent);
        EXPECT_TRUE(sheet->isPrimaryDisabled());
    }
    chat->meetingError = nullptr;
    press(*sheet);
    EXPECT_EQ(chat->meetingCalls, 1);

    const auto reopened = open();
    EXPECT_FALSE(reopened->creationUncertain());
    EXPECT_FALSE(reopened->failure().has_value());
    EXPECT_EQ(reopened->intent(), MeetingSheet::createOnly);
}

TEST_F(MeetingSheetTest, ALinkThatIsNoMeetLinkIsNeitherShownNorSaved) {
    chat->meeting = link(QStringLiteral("https://example.com/abc-defg-hij"));
    const auto sheet = open();
    press(*sheet);
    EXPECT_EQ(sheet->failure(), QStringLiteral("Enter a Google Meet link or a meeting code such as abc-defg-hij."));
    EXPECT_FALSE(sheet->link().has_value());
    EXPECT_FALSE(runTask(cache->meetingLink(target())).has_value());
    EXPECT_FALSE(sheet->isPrimaryDisabled()) << "creating may be tried again";
}

TEST_F(MeetingSheetTest, ALinkThatCouldNotBeSavedStaysToCopy) {
    chat->meeting = link(kLink + QStringLiteral("?authuser=1&hs=2"));
    const auto sheet = open();
    cache->close();
    press(*sheet);
    ASSERT_TRUE(sheet->link().has_value());
    EXPECT_FALSE(sheet->linkSaved());
    ASSERT_TRUE(sheet->failure().has_value());
    EXPECT_TRUE(sheet->failure()->startsWith(kKeepPrefix));
    sheet->copyLink(*sheet->link());
    EXPECT_EQ(clipboard.strings, QStringList{kLink + QStringLiteral("?authuser=1&hs=2")});
}

TEST_F(MeetingSheetTest, AMeetingMadeWhileTheCacheIsReopenedIsKeptInTheNewCache) {
    chat->meetingGate = Gate();
    const auto sheet = open();
    Started<void> pressing(sheet->submit());
    ASSERT_TRUE(waitUntil([&] { return chat->meetingGate->waitingCount() == 1; }));
    // A connect retry opens the account's cache anew.
    const std::shared_ptr<EncryptedRepository> reopened = openRepository();
    model->repository = reopened;
    chat->meetingGate->open();
    pressing.result();
    EXPECT_TRUE(sheet->linkSaved());
    EXPECT_EQ(sheet->completion(), QStringLiteral("Link created. Nothing has been posted."));
    EXPECT_EQ(runTask(reopened->meetingLink(target()))->uri, QUrl(kLink));
    EXPECT_FALSE(sheet->isPrimaryDisabled());
    press(*sheet);
    EXPECT_EQ(chat->meetingCalls, 1) << "no second meeting";
}

TEST_F(MeetingSheetTest, AMeetingMadeForAnAccountNoLongerSignedInEndsSilently) {
    chat->meetingGate = Gate();
    const auto sheet = open();
    Started<void> pressing(sheet->submit());
    ASSERT_TRUE(waitUntil([&] { return chat->meetingGate->waitingCount() == 1; }));
    model->setAccount(account(QStringLiteral("users/9")));
    model->repository = openRepository(QStringLiteral("users/9"));
    chat->meetingGate->open();
    pressing.result();
    EXPECT_FALSE(sheet->working());
    EXPECT_FALSE(sheet->link().has_value());
    EXPECT_FALSE(sheet->failure().has_value());
    EXPECT_FALSE(runTask(cache->meetingLink(target())).has_value());
}

TEST_F(MeetingSheetTest, APressWhileTheSavedLinkIsReadCreatesNothing) {
    store(link());
    auto sheet = std::make_shared<MeetingSheet>(*model, clock, urlOpener, clipboard);
    sheet->start();
    ASSERT_TRUE(sheet->loading());
    EXPECT_TRUE(sheet->isPrimaryDisabled());
    press(*sheet);
    EXPECT_EQ(chat->meetingCalls, 0);
    ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }));
    EXPECT_EQ(sheet->link()->uri, QUrl(kLink));
    EXPECT_FALSE(sheet->isPrimaryDisabled());
}

TEST_F(MeetingSheetTest, ABrowserThatRefusesLeavesTheSheetOpenWithBothTexts) {
    urlOpener.refuses = true;
    const auto sheet = open(MeetingSheet::createShareAndOpen);
    QSignalSpy dismissed(sheet.get(), &MeetingSheet::dismissRequested);
    press(*sheet);
    EXPECT_EQ(sheet->completion(), QStringLiteral("Link shared to Design."));
    EXPECT_EQ(sheet->failure(), QStringLiteral("The browser could not open. Your meeting link is still saved."));
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_FALSE(sheet->working());

    urlOpener.refuses = false;
    sheet->openInBrowser(sheet->link()->uri);
    EXPECT_EQ(urlOpener.openedUrls(), QList<QUrl>{QUrl(kLink)});
    EXPECT_EQ(dismissed.count(), 1);
    sheet->openInBrowser(QUrl(QStringLiteral("https://example.com/abc-defg-hij")));
    EXPECT_EQ(urlOpener.openedUrls().size(), 1) << "only Meet links are opened";
}

TEST_F(MeetingSheetTest, ASubmissionGoesOnAfterTheSheetIsGone) {
    chat->meetingGate = Gate();
    auto sheet = open(MeetingSheet::createAndShare);
    sheet->startSubmission();
    ASSERT_TRUE(waitUntil([&] { return chat->meetingGate->waitingCount() == 1; }));
    sheet->close();
    sheet.reset();
    chat->meetingGate->open();
    ASSERT_TRUE(waitUntil([&] { return chat->sentIntents.size() == 1; }));
    EXPECT_EQ(runTask(cache->meetingLink(target()))->uri, QUrl(kLink));
    ASSERT_TRUE(waitUntil([&] { return stored(chat->sentIntents.first().id())->state == SendIntent::State::confirmed; }));
}

} // namespace
} // namespace orvane::modeltest
