/*
 * Drives NewDMSheet from typed text to an opened conversation, with a scripted chat service and a
 * clock the tests move by hand. Text goes in through setQuery, the clock is advanced past the
 * pause, and the service's answer comes back as results; select or commitEntry turns these into
 * picks, and create passes the picks on through the model. Answers arrive through the event loop,
 * so tests wait with waitUntil, or run the pending events before checking that nothing happened. A
 * Gate on the service holds an answer back while the state in between is checked.
 */
#include "MeetingsTestSupport.h"

#include "App/AppModel/Meetings/NewDMSheet.h"

#include <QSignalSpy>

namespace orvane::modeltest {
namespace {

const ChatPerson bo = person(QStringLiteral("users/2"), QStringLiteral("Bo"), QStringLiteral("bo@example.com"));
const ChatPerson cy = person(QStringLiteral("users/3"), QStringLiteral("Cy"), QStringLiteral("cy@example.com"));
// Has no email, so only the id can tell this person from another one called Di.
const ChatPerson di = person(QStringLiteral("users/4"), QStringLiteral("Di"));

class NewDMSheetTest : public MeetingsTest {
protected:
    std::shared_ptr<NewDMSheet> sheet = nullptr;

    void SetUp() override {
        MeetingsTest::SetUp();
        // The base SetUp has to run first, because it makes the model dereferenced here. The sheet
        // gets the same clock that lookUp advances.
        sheet = std::make_shared<NewDMSheet>(*model, clock);
    }

    // Types `text` and lets the directory answer after the pause.
    void lookUp(const QString &text) {
        sheet->setQuery(text);
        clock.advance(NewDMSheet::kLookupDelay);
        // A failed ASSERT leaves only this helper, so the calling test still runs its own checks
        // afterwards.
        ASSERT_TRUE(waitUntil([&] { return !sheet->searching(); }));
    }

    // Picks in list order under the sheet's current mode; a test that wants more than one person
    // kept must call setGroup(true) first.
    void pickAll(const QList<ChatPerson> &people) {
        for (const ChatPerson &picked : people)
            sheet->select(picked);
    }
};

TEST_F(NewDMSheetTest, TheDirectoryIsAskedAfterAPauseForTwoCharactersAndUpTo200) {
    chat->directory.insert(QStringLiteral("bo"), {bo, cy});
    // One character starts no search, and it must not read as a search without matches either.
    sheet->setQuery(QStringLiteral("b"));
    clock.advance(1);
    runPendingEvents();
    EXPECT_TRUE(chat->peopleQueries.isEmpty());
    EXPECT_FALSE(sheet->searching());
    EXPECT_FALSE(sheet->showsNoMatches());

    // The spaces around the text are trimmed before the question: the service is asked for "bo".
    sheet->setQuery(QStringLiteral(" bo "));
    EXPECT_TRUE(sheet->searching());
    // The two steps, the pause less 0.01 and then 0.01, add up to exactly one pause, so the
    // question is pinned to its end.
    clock.advance(NewDMSheet::kLookupDelay - 0.01);
    runPendingEvents();
    EXPECT_TRUE(chat->peopleQueries.isEmpty()) << "asked before the pause ended";
    EXPECT_TRUE(sheet->searching());
    clock.advance(0.01);
    ASSERT_TRUE(waitUntil([&] { return !sheet->searching(); }));
    EXPECT_EQ(chat->peopleQueries, QStringList{QStringLiteral("bo")});
    EXPECT_EQ(sheet->results(), (QList<ChatPerson>{bo, cy}));

    // Every change clears the matches at once and asks again only after its own pause.
    sheet->setQuery(QString(200, u'x'));
    EXPECT_TRUE(sheet->results().isEmpty());
    // Sets the same 200 characters a second time. The count of 2, one for "bo" and one for this
    // text, shows that both calls together ask once.
    lookUp(QString(200, u'x'));
    EXPECT_EQ(chat->peopleQueries.size(), 2);
    EXPECT_TRUE(sheet->showsNoMatches());

    // One text is a single character over the limit; the other is short but holds a control
    // character. Both get the same message, and neither reaches the service, so the query count
    // stays at 2.
    for (const QString &refused : {QString(201, u'x'), QStringLiteral("b\u0007o")}) {
        sheet->setQuery(refused);
        clock.advance(1);
        runPendingEvents();
        EXPECT_EQ(sheet->lookupFailure(), QStringLiteral("Use a name or email prefix of at most 200 characters."));
        EXPECT_FALSE(sheet->searching());
        EXPECT_FALSE(sheet->showsNoMatches());
    }
    EXPECT_EQ(chat->peopleQueries.size(), 2);
}

TEST_F(NewDMSheetTest, ALookupFailureOrAMissingServiceShowsWhyAndTheNextTextClearsIt) {
    chat->peopleError = std::make_exception_ptr(ChatError::network());
    lookUp(QStringLiteral("bo"));
    EXPECT_EQ(sheet->lookupFailure(), ChatError::network().errorDescription());
    // A failed lookup is not an empty answer, so the line about no matches stays away.
    EXPECT_FALSE(sheet->showsNoMatches());

    model->service.reset();
    sheet->setQuery(QStringLiteral("cy"));
    // The missing service is reported as soon as the text is set, without moving the clock.
    EXPECT_EQ(sheet->lookupFailure(), QStringLiteral("Connect your Google account to search for people."));
    EXPECT_FALSE(sheet->searching());
    // A single character starts no lookup of its own, so what clears the message is the change of
    // text alone.
    sheet->setQuery(QStringLiteral("c"));
    EXPECT_FALSE(sheet->lookupFailure().has_value());
}

TEST_F(NewDMSheetTest, AnAnswerIsDroppedOnceTheTextTheServiceOrTheAccountChanged) {
    struct Case {
        const char *change;
        std::function<void()> apply;
    };
    const std::shared_ptr<FakeChatService> other = std::make_shared<FakeChatService>();
    // The lambdas capture by reference, so the text case acts on the sheet made in the current
    // round, not on the one from SetUp.
    const Case cases[] = {
        {"text", [&] { sheet->setQuery(QStringLiteral("bob")); }},
        {"service", [&] { model->service = other; }},
        {"account", [&] { model->setAccount(account(QStringLiteral("users/9"))); }},
    };
    chat->directory.insert(QStringLiteral("bo"), {bo});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        // Earlier rounds leave another service or account in the model. Both are put back, and a
        // new sheet and a closed gate are made, so each round tests one change only.
        model->service = chat;
        model->setAccount(account());
        sheet = std::make_shared<NewDMSheet>(*model, clock);
        chat->peopleGate = Gate();
        sheet->setQuery(QStringLiteral("bo"));
        clock.advance(NewDMSheet::kLookupDelay);
        // The question must already be waiting inside the service when the change is applied.
        // Otherwise the change would come before the question, and there would be no late answer
        // to drop.
        ASSERT_TRUE(waitUntil([&] { return chat->peopleGate->waitingCount() == 1; }));
        c.apply();
        chat->peopleGate->open();
        runPendingEvents();
        // The directory does hold a match for "bo", so an empty list means that the answer was
        // dropped, and without an error being shown.
        EXPECT_TRUE(sheet->results().isEmpty());
        EXPECT_FALSE(sheet->lookupFailure().has_value());
    }
}

TEST_F(NewDMSheetTest, MatchesAlreadyPickedAreNotListed) {
    // Shares only the address with bo, in other letter case; diTwin below shares only the name
    // with di.
    const ChatPerson boUpper = person(QStringLiteral("users/22"), QStringLiteral("Bo"), QStringLiteral("BO@Example.com"));
    const ChatPerson diTwin = person(QStringLiteral("users/44"), QStringLiteral("Di"));
    sheet->setGroup(true);
    pickAll({bo, di});
    // Of the five answers, boUpper goes by address, and bo and di go by id. The remaining two keep
    // the order in which the directory gave them.
    chat->directory.insert(QStringLiteral("xy"), {boUpper, bo, diTwin, cy, di});
    lookUp(QStringLiteral("xy"));
    EXPECT_EQ(sheet->results(), (QList<ChatPerson>{diTwin, cy}))
        << "same id, or same address in another case, is the same person; two without addresses are not";
}

TEST_F(NewDMSheetTest, PicksFollowTheModeTheLimitAndThePeopleAlreadyPicked) {
    // Direct message: one person; a second pick is ignored without a word.
    sheet->select(bo);
    sheet->select(cy);
    EXPECT_EQ(sheet->selected(), QList<ChatPerson>{bo});
    EXPECT_FALSE(sheet->failure().has_value());
    EXPECT_TRUE(sheet->isFieldDisabled());
    // Changing the mode keeps the people already picked, so bo is still there when cy is added.
    sheet->setGroup(true);
    EXPECT_FALSE(sheet->isFieldDisabled()) << "a group takes more";
    sheet->select(cy);
    sheet->select(bo);
    // Unlike the extra pick in direct-message mode, a duplicate in a group is refused with a
    // message, which the next removal clears.
    EXPECT_EQ(sheet->failure(), QStringLiteral("This person is already selected."));
    sheet->remove(bo);
    EXPECT_FALSE(sheet->failure().has_value());
    EXPECT_EQ(sheet->selected(), QList<ChatPerson>{cy});

    // Three people back in direct-message mode: nothing to open, and no further picks.
    pickAll({bo, di});
    sheet->setGroup(false);
    EXPECT_EQ(sheet->selected().size(), 3);
    EXPECT_TRUE(sheet->isPrimaryDisabled());
    // A single pick disabled the field in this mode, but three do not; select still adds nobody.
    EXPECT_FALSE(sheet->isFieldDisabled());
    sheet->select(person(QStringLiteral("users/5"), QStringLiteral("Ed")));
    EXPECT_EQ(sheet->selected().size(), 3);

    // 49 other people at most.
    sheet->setGroup(true);
    // Starts at the three people already picked and adds 46 more, for i from 3 to 48. The ids run
    // from users/103 to users/1048, so none is refused as a duplicate.
    for (int i = sheet->selected().size(); i < NewDMSheet::kMostOtherPeople; ++i)
        sheet->select(person(QStringLiteral("users/10%1").arg(i), QStringLiteral("P%1").arg(i)));
    ASSERT_EQ(sheet->selected().size(), 49);
    EXPECT_FALSE(sheet->isPrimaryDisabled());
    sheet->select(person(QStringLiteral("users/999"), QStringLiteral("Fiftieth")));
    EXPECT_EQ(sheet->failure(), QStringLiteral("A group can include at most 49 other people."));
    EXPECT_EQ(sheet->selected().size(), 49);
}

TEST_F(NewDMSheetTest, ReturnAddsTheTypedAddressOrTheOnlyMatch) {
    sheet->setGroup(true);
    sheet->setQuery(QStringLiteral("  Ann.Lee@Example.COM "));
    EXPECT_TRUE(sheet->offersTypedAddress());
    // The typed address becomes a person without asking the directory: the name keeps the letters
    // as typed, while the id is built from the trimmed address in lower case. That is why the
    // lower-case spelling below counts as the same person.
    sheet->commitEntry();
    ASSERT_EQ(sheet->selected().size(), 1);
    EXPECT_EQ(sheet->selected().first().name, QStringLiteral("Ann.Lee@Example.COM"));
    EXPECT_EQ(sheet->selected().first().id, QStringLiteral("users/ann.lee@example.com"));
    EXPECT_TRUE(sheet->query().isEmpty());
    sheet->setQuery(QStringLiteral("ann.lee@example.com"));
    sheet->commitEntry();
    EXPECT_EQ(sheet->failure(), QStringLiteral("This person is already selected."));

    chat->directory.insert(QStringLiteral("cy"), {cy});
    lookUp(QStringLiteral("cy"));
    // "cy" is no address, but it has exactly one match, so that match is picked. Success also
    // clears the earlier refusal.
    sheet->commitEntry();
    EXPECT_EQ(sheet->selected().last(), cy);
    EXPECT_FALSE(sheet->failure().has_value());

    chat->directory.insert(QStringLiteral("b"), {});
    chat->directory.insert(QStringLiteral("bx"), {bo, di});
    lookUp(QStringLiteral("bx"));
    // With two matches there is no single person to take, so the entry is refused and the picks
    // stay at two.
    sheet->commitEntry();
    ASSERT_TRUE(sheet->failure().has_value());
    EXPECT_TRUE(sheet->failure()->startsWith(QStringLiteral("Enter a complete email address, such as")));
    EXPECT_EQ(sheet->selected().size(), 2);
}

// A refused pick speaks of the text that was typed: a new text takes the line away. An address
// already picked, in any letter case, is not offered to be added again.
TEST_F(NewDMSheetTest, AFailureGoesWithItsTextAndAPickedAddressIsNotOfferedAgain) {
    sheet->setGroup(true);
    sheet->setQuery(QStringLiteral("alice@example.com"));
    sheet->commitEntry();
    ASSERT_EQ(sheet->selected().size(), 1);

    for (const QString &again : {QStringLiteral("alice@example.com"), QStringLiteral(" Alice@EXAMPLE.com ")}) {
        SCOPED_TRACE(again.toStdString());
        sheet->setQuery(again);
        EXPECT_FALSE(sheet->offersTypedAddress());
    }
    sheet->setQuery(QStringLiteral("bob@example.com"));
    EXPECT_TRUE(sheet->offersTypedAddress()) << "someone not picked yet is offered";

    struct Refusal {
        const char *name;
        QString typed;
        QString failure;
    };
    const Refusal refusals[] = {
        {"already picked", QStringLiteral("alice@example.com"), QStringLiteral("This person is already selected.")},
        {"no address", QStringLiteral("alice at example"),
         QStringLiteral("Enter a complete email address, such as alex.morgan@example.com.")},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        sheet->setQuery(refusal.typed);
        sheet->commitEntry();
        EXPECT_EQ(sheet->failure(), refusal.failure);
        // This text is too long for a lookup, so it brings a lookupFailure of its own. It shows
        // that the two messages are kept apart: the new text clears failure and sets the other.
        sheet->setQuery(QString(201, u'a'));
        EXPECT_FALSE(sheet->failure().has_value());
        EXPECT_EQ(sheet->lookupFailure(), QStringLiteral("Use a name or email prefix of at most 200 characters."))
            << "the new text's own line stays";
    }
}

TEST_F(NewDMSheetTest, ThePrimaryButtonFollowsTheModeTheCountAndTheConnection) {
    struct Case {
        bool group;
        int picked;
        bool online;
        bool demo;
        bool disabled;
    };
    const QList<ChatPerson> people{bo, cy, di};
    // Each row reads group, picked, online, demo, disabled. A direct message needs one person and
    // a group at least two; being offline disables the button unless the model is in demo mode.
    const Case cases[] = {
        {false, 0, true, false, true},  {false, 1, true, false, false}, {false, 1, false, false, true},
        {false, 1, false, true, false}, {true, 1, true, false, true},   {true, 2, true, false, false},
        {true, 3, false, true, false},  {true, 3, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << ", " << c.picked << " picked, online " << c.online
                                        << ", demo " << c.demo);
        auto fresh = std::make_shared<NewDMSheet>(*model, clock);
        // Picks are made in group mode so that the row's count is reached, and only then is the
        // row's own mode set. Connection and demo state change after the sheet exists, so the
        // button has to follow the model's current values.
        fresh->setGroup(true);
        for (int i = 0; i < c.picked; ++i)
            fresh->select(people.at(i));
        fresh->setGroup(c.group);
        model->setOnline(c.online);
        model->setIsDemo(c.demo);
        EXPECT_EQ(fresh->isPrimaryDisabled(), c.disabled);
    }
}

TEST_F(NewDMSheetTest, CreatingHandsThePeopleToTheModelWhichOpensTheConversation) {
    Conversation made = conversation(QStringLiteral("spaces/NEW"), QStringLiteral("Bo"));
    made.kind = Conversation::Kind::direct;
    chat->createdConversation = made;
    chat->createGate = Gate();
    // The spy is attached before create, so the signal cannot be missed.
    QSignalSpy dismissed(sheet.get(), &NewDMSheet::dismissRequested);
    sheet->select(bo);
    sheet->create();
    // The gate is still closed, so these checks see the sheet while the request is under way.
    EXPECT_TRUE(sheet->working());
    EXPECT_TRUE(sheet->isLocked());
    EXPECT_TRUE(sheet->isPrimaryDisabled());
    EXPECT_TRUE(sheet->isFieldDisabled());
    chat->createGate->open();
    ASSERT_TRUE(waitUntil([&] { return dismissed.count() == 1; }));
    EXPECT_FALSE(sheet->working());
    EXPECT_EQ(chat->createRequests, QList<QList<ChatPerson>>{{bo}});
    EXPECT_EQ(model->selectedID(), QStringLiteral("spaces/NEW"));
}

TEST_F(NewDMSheetTest, AnAmbiguousFailureLocksTheSheetAndOtherFailuresDoNot) {
    chat->createError = std::make_exception_ptr(ChatError::network());
    sheet->setGroup(true);
    pickAll({bo, cy});
    sheet->create();
    ASSERT_TRUE(waitUntil([&] { return !sheet->working(); }));
    EXPECT_EQ(sheet->failure(), ChatError::network().errorDescription());
    EXPECT_FALSE(sheet->uncertain());
    // The picks survive a plain failure and the button works again, so the second create below
    // needs no new selection.
    EXPECT_FALSE(sheet->isPrimaryDisabled());

    chat->createError = std::make_exception_ptr(ChatError::ambiguous());
    sheet->create();
    ASSERT_TRUE(waitUntil([&] { return !sheet->working(); }));
    EXPECT_EQ(sheet->failure(),
              QStringLiteral("Google may have accepted this operation. Review its status before retrying."));
    // The conversation may already exist after an ambiguous answer, and a second request could
    // make another one. So the sheet stays locked although it is no longer working.
    EXPECT_TRUE(sheet->uncertain());
    EXPECT_TRUE(sheet->isPrimaryDisabled());
    EXPECT_TRUE(sheet->isFieldDisabled());
    sheet->select(di);
    EXPECT_EQ(sheet->selected().size(), 2) << "nothing but closing is offered";
}

TEST_F(NewDMSheetTest, ACreationRunsOnAfterTheSheetIsGone) {
    chat->createdConversation = conversation(QStringLiteral("spaces/NEW"), QStringLiteral("Bo"));
    chat->createGate = Gate();
    sheet->select(bo);
    sheet->create();
    sheet->close();
    // Drops the test's own pointer while the request still waits at the gate. The result is
    // therefore looked for in the model, which outlives the sheet.
    sheet.reset();
    chat->createGate->open();
    ASSERT_TRUE(waitUntil([&] { return model->selectedID() == QStringLiteral("spaces/NEW"); }));
    EXPECT_EQ(chat->createRequests.size(), 1);
}

} // namespace
} // namespace orvane::modeltest
