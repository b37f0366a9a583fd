/*
 * Starts AppModel's demo under different bundle identifiers, switches and variables, and checks
 * which back end, workspace and cached content come out. A scale file written into the test's
 * folder sets the size of the synthetic workspace. The models of one test share the folder under
 * ORVANE_QA_DIRECTORY, so a second model finds what the first one stored and acts as a later
 * launch. Tests that look at a start halfway hold the thread pool, wait until a conversation is
 * selected, compare, then release the pool and let the task end.
 */
#include "../SessionTestSupport.h"

#include "Demo/DemoChatService.h"
#include "Demo/QAScenarioChatService.h"
#include "support/HeldThreadPool.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

// Tests assign to the inherited `model` again to act a new launch. The old model is destroyed by
// that, so whatever a test compares later has to be copied out first.
class DemoStart : public SessionTest {
protected:
    std::unique_ptr<AppModel> modelWith(const QString &bundleIdentifier, const QStringList &arguments,
                                        const QHash<QString, QString> &variables = {}) {
        // The `this->` is needed: the new local hides the member function of the same name from
        // its own initializer on.
        AppModelEnvironment environment = this->environment();
        environment.bundleIdentifier = bundleIdentifier;
        QHash<QString, QString> all = variables;
        // Inserted after the caller's variables, so it replaces a value given under the same key
        // and keeps every start of these tests in the test's own folder.
        all.insert(QStringLiteral("ORVANE_QA_DIRECTORY"), folder.filePath("qa"));
        environment.launch = LaunchEnvironment(arguments, all);
        return makeModel(environment);
    }

    // A QA scale start on the test's QA folder, with a workspace of `conversations`.
    std::unique_ptr<AppModel> scaleModel(int conversations) {
        // Each call writes the same path again. Two calls with the same count leave the same
        // content, which is how a test starts twice on one configuration: scaleModel(12) gives
        // "conversationCount": 12 both times.
        const QString scalePath = folder.filePath("scale.json");
        folder.writeFile("scale.json", QStringLiteral(R"({"conversationCount": %1, "conversationKinds": {},
            "benchmarkMessageCount": 60, "largestObservedConversationMessageCount": 0,
            "cachedConversationMessageCountsAscending": [5, 20], "sampledConversationMessageCountsAscending": []})")
                                           .arg(conversations)
                                           .toUtf8());
        return modelWith(kQA, {QStringLiteral("--qa-scale")}, {{QStringLiteral("ORVANE_SCALE_PATH"), scalePath}});
    }

    // The demo back end behind the model's service, wrapped or not.
    static const DemoChatService &demoOf(const AppModel &model) {
        // The pointer form of the cast gives null for another type, so a plain demo service falls
        // through to the second cast. The model must have a service by now, and the returned
        // reference is good only until that service is replaced or destroyed.
        if (const auto *scenario = dynamic_cast<const QAScenarioChatService *>(model.service.get()))
            return *scenario->demo();
        // The reference form throws std::bad_cast on a third kind of service, which fails the test
        // at once instead of handing out a null.
        return dynamic_cast<const DemoChatService &>(*model.service);
    }

    // The pair decides whether the QA switches count at all: the first row of the table below
    // passes all of them under kNormal and still expects the plain demo.
    const QString kNormal = QStringLiteral("com.tamsel.orvane");
    const QString kQA = QStringLiteral("com.tamsel.orvane.qa");
};

} // namespace

TEST_F(DemoStart, TheBuildAndTheSwitchesChooseTheBackEnd) {
    const QString scalePath = folder.filePath("scale.json");
    folder.writeFile("scale.json", R"({"conversationCount": 3, "conversationKinds": {}, "benchmarkMessageCount": 6,
        "largestObservedConversationMessageCount": 0, "cachedConversationMessageCountsAscending": [],
        "sampledConversationMessageCountsAscending": []})");
    // Naming the file is not enough to get a fixture: the scale needs the QA build, the switch and
    // this variable together, and rows below leave out one of them.
    const QHash<QString, QString> withScale{{QStringLiteral("ORVANE_SCALE_PATH"), scalePath}};
    enum class BackEnd { demo, scenario };
    struct Row {
        const char *name;
        QString bundle;
        QStringList arguments;
        QHash<QString, QString> variables;
        BackEnd backEnd;
        // Whether the start must leave a qaSeed behind. It is independent of the back end: a scale
        // fixture can sit under the plain demo or under the scenario wrapper, as the last row
        // shows.
        bool fixture;
    };
    const QList<Row> rows{
        {"normal build: the QA switches do nothing", kNormal,
         {QStringLiteral("--demo"), QStringLiteral("--qa-production-latency"), QStringLiteral("--qa-scale")}, withScale,
         BackEnd::demo, false},
        {"QA build, no switch", kQA, {}, {}, BackEnd::demo, false},
        {"QA build, a scale without its file's variable", kQA, {QStringLiteral("--qa-scale")}, {}, BackEnd::demo, false},
        {"QA build, scale", kQA, {QStringLiteral("--qa-scale")}, withScale, BackEnd::demo, true},
        {"QA build, latency", kQA, {QStringLiteral("--qa-production-latency")}, {}, BackEnd::scenario, false},
        {"QA build, both", kQA, {QStringLiteral("--qa-scale"), QStringLiteral("--qa-production-latency")}, withScale,
         BackEnd::scenario, true},
    };
    // The scenario's message delays pass on the virtual clock.
    clock.setAutoAdvance(true);
    // All rows use one QA folder. The last row must therefore still come to 3 conversations after
    // other starts, with and without a scale, have run on that folder.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        model = modelWith(row.bundle, row.arguments, row.variables);
        // Cleared first, so that online() afterwards proves that startDemo() set it.
        model->setOnline(false);
        runTask(model->startDemo());
        EXPECT_TRUE(model->isDemo() && model->online());
        EXPECT_FALSE(model->issue());
        const auto *scenario = dynamic_cast<const QAScenarioChatService *>(model->service.get());
        EXPECT_EQ(scenario != nullptr, row.backEnd == BackEnd::scenario);
        if (scenario) {
            // The latency switch brings message delays and nothing else: no other delays, no
            // failing conversation and no synthetic meeting.
            EXPECT_EQ(scenario->configuration().messageDelaySequence, (QList<double>{1.2, 0.3, 0.8}));
            EXPECT_TRUE(scenario->configuration().delays.isEmpty());
            EXPECT_FALSE(scenario->configuration().transientMessageFailureSpaceID);
            EXPECT_FALSE(scenario->configuration().syntheticMeeting);
        }
        EXPECT_EQ(model->qaSeed.has_value(), row.fixture);
        // The file asks for 3 conversations and the default workspace has more, so the count alone
        // tells which of the two was loaded.
        if (row.fixture)
            EXPECT_EQ(model->conversations().size(), 3) << "the fixture's workspace, seeded into the QA cache";
        else
            EXPECT_GT(model->conversations().size(), 3) << "the default workspace";
        EXPECT_FALSE(model->busy());
    }
}

// The conversation shown first is stored and selected ahead of the rest of the fixture, which
// still reaches the cache in full: each conversation holds what the fixture made for it.
TEST_F(DemoStart, AScaleStartSelectsTheFirstConversationAndSeedsEveryOne) {
    // The sizes differ widely on purpose of the check: cached counts of 3 and 2500 give short and
    // long conversations, and the total has to pass 2,000 messages.
    const QString scalePath = folder.filePath("scale.json");
    folder.writeFile("scale.json", R"({"conversationCount": 40, "conversationKinds": {}, "benchmarkMessageCount": 4500,
        "largestObservedConversationMessageCount": 0, "cachedConversationMessageCountsAscending": [3, 2500],
        "sampledConversationMessageCountsAscending": [1, 2]})");
    model = modelWith(kQA, {QStringLiteral("--qa-scale")}, {{QStringLiteral("ORVANE_SCALE_PATH"), scalePath}});
    runTask(model->startDemo());
    // Asserted, not expected, because the lines below dereference both.
    ASSERT_TRUE(model->qaSeed && model->repository);
    ASSERT_EQ(model->conversations().size(), 40);
    ASSERT_TRUE(model->selectedID());
    // The open conversation must also be the one that restoring the last selection leads to;
    // otherwise the next launch would open another.
    EXPECT_EQ(*model->selectedID(), model->restoreLastSelection());

    // Message ids by conversation, in the order the fixture made them. A conversation without
    // messages has no entry, and value() then gives an empty list, so its cache is expected to be
    // empty too.
    QHash<QString, QStringList> made;
    for (const ChatMessage &message : model->qaSeed->messages.toList())
        made[message.spaceID].append(message.id);
    ASSERT_GT(model->qaSeed->messages.size(), 2'000) << "more than one batch";
    QStringList shown;
    for (const ChatMessage &message : model->messages())
        shown.append(message.id);
    // Compared unsorted: the open conversation must show all its messages, in the fixture's order.
    EXPECT_EQ(shown, made.value(*model->selectedID()));
    for (const Conversation &conversation : demoOf(*model).spaces()) {
        QStringList cached;
        for (const ChatMessage &message : runTask(model->repository->messages(conversation.id, std::nullopt)))
            cached.append(message.id);
        // Both sides are sorted, so the order the cache returns does not matter here. A missing,
        // foreign or doubled message still makes the lists differ.
        cached.sort();
        QStringList expected = made.value(conversation.id);
        expected.sort();
        EXPECT_EQ(cached, expected) << qPrintable(conversation.id);
    }
}

// The fixture is held once: the back end's conversations by the back end alone, so that marking
// one read changes it in place, and the description its messages are made from shared with what
// the model still has to store.
TEST_F(DemoStart, AScaleStartHoldsTheFixtureOnce) {
    model = scaleModel(30);
    runTask(model->startDemo());
    ASSERT_TRUE(model->qaSeed);
    const DemoChatService &demo = demoOf(*model);
    // isDetached() holds only while no other QList shares the data. With a second holder, the
    // first write to one conversation would copy the whole list of 30.
    EXPECT_TRUE(demo.spaces().isDetached());
    // Here sharing is what is wanted: both sides must point to the same data, not to equal copies
    // of it.
    EXPECT_TRUE(demo.fixtureMessages().isSharedWith(model->qaSeed->messages));
    QStringList ids;
    for (const Conversation &conversation : demo.spaces())
        ids.append(conversation.id);
    // The seed carries the ids of the conversations, in the back end's order, and so needs no
    // share in the conversations themselves.
    EXPECT_EQ(model->qaSeed->conversationIDs, ids);
}

// A later launch on the same QA folder makes the workspace the first one stored, so that its
// seeding finds every row in place; another configuration counts from its own launch.
TEST_F(DemoStart, ALaterScaleStartOnTheSameCacheMakesTheSameWorkspace) {
    const QString scalePath = folder.filePath("scale.json");
    const auto writeScale = [&](int conversations) {
        folder.writeFile("scale.json", QStringLiteral(R"({"conversationCount": %1, "conversationKinds": {},
            "benchmarkMessageCount": 60, "largestObservedConversationMessageCount": 0,
            "cachedConversationMessageCountsAscending": [5, 20], "sampledConversationMessageCountsAscending": []})")
                                           .arg(conversations)
                                           .toUtf8());
    };
    // The workspace as the back end answers for it.
    const auto start = [&] {
        model = modelWith(kQA, {QStringLiteral("--qa-scale")}, {{QStringLiteral("ORVANE_SCALE_PATH"), scalePath}});
        runTask(model->startDemo());
        EXPECT_FALSE(model->issue());
        EXPECT_TRUE(model->qaSeed);
        // make_pair() copies both values, so the result of one start survives the next one, which
        // destroys the model it came from.
        return std::make_pair(demoOf(*model).spaces(), demoOf(*model).history());
    };
    writeScale(12);
    const auto first = start();
    ASSERT_FALSE(first.first.isEmpty());
    // The clock is virtual and nothing here moves it between the start and this line, so this is
    // the time the first workspace was counted from.
    const Timestamp firstLaunch = clock.wallNow();

    // Without this step both launches would fall on the same time, and a workspace made afresh
    // would look the same as a stored one.
    clock.advance(3600);
    const auto second = start();
    EXPECT_EQ(second.first, first.first);
    EXPECT_EQ(second.second, first.second);
    // The first conversation still carries the first launch's time, 3600 behind the clock,
    // although this model started later.
    EXPECT_EQ(model->conversations().first().lastActivity, firstLaunch);

    // 13 instead of 12 is another configuration. The folder still holds the earlier workspace, but
    // its launch time must not be taken over: the newest activity is now the current clock.
    writeScale(13);
    const auto changed = start();
    ASSERT_FALSE(changed.first.isEmpty());
    EXPECT_EQ(changed.first.first().lastActivity, clock.wallNow());
}

TEST_F(DemoStart, AFixtureThatCannotBeLoadedStopsBeforeAnyBackEnd) {
    // The path is set but no file was written there, so the switch and the variable are accepted
    // and the load itself fails.
    model = modelWith(kQA, {QStringLiteral("--qa-scale")},
                      {{QStringLiteral("ORVANE_SCALE_PATH"), folder.filePath("missing.json")}});
    runTask(model->startDemo());
    EXPECT_EQ(model->issue(), "The synthetic QA fixture could not be loaded.");
    EXPECT_EQ(model->status(), "QA setup failed");
    EXPECT_FALSE(model->service || model->qaSeed);
    // Demo mode and the online flag are set even when the fixture fails; what is missing is the
    // service, the seed and a session.
    EXPECT_TRUE(model->isDemo() && model->online());
    EXPECT_EQ(model->sessionVersion, 0) << "no bootstrap";

    // A file that is there but asks for an impossible workspace fails the same way.
    folder.writeFile("bad.json", R"({"conversationCount": -1, "conversationKinds": {}, "benchmarkMessageCount": 0,
        "largestObservedConversationMessageCount": 0, "cachedConversationMessageCountsAscending": [],
        "sampledConversationMessageCountsAscending": []})");
    // A new model, since the first one already shows "QA setup failed" and would pass the check
    // without doing anything.
    model = modelWith(kQA, {QStringLiteral("--qa-scale")}, {{QStringLiteral("ORVANE_SCALE_PATH"), folder.filePath("bad.json")}});
    runTask(model->startDemo());
    EXPECT_EQ(model->status(), "QA setup failed");
}

TEST_F(DemoStart, NothingHappensWhileSigningOut) {
    // The service is removed and online cleared beforehand, so that a start which got past the
    // sign-out check would show in the values tested at the end.
    model->service.reset();
    model->setSigningOut(true);
    model->setOnline(false);
    runTask(model->startDemo());
    EXPECT_FALSE(model->isDemo() || model->online() || model->service);
}

// A later launch shows what the QA cache holds, its first conversation open, while the fixture is
// still being made; the run that follows neither opens that conversation again nor moves a row.
TEST_F(DemoStart, ALaterScaleStartShowsTheCacheAndItsConversationBeforeTheFixtureIsMade) {
    model = scaleModel(12);
    runTask(model->startDemo());
    ASSERT_TRUE(model->selectedID());
    const std::optional<QString> selected = model->selectedID();
    const QList<ChatMessage> shown = model->messages();
    const QStringList order = model->sidebarEntries();

    // The first launch has filled the cache. Replacing the model keeps the folder but drops
    // everything in memory, so what appears next comes from storage.
    model = scaleModel(12);
    // Empty until the first list has been recorded, so that filling the list from the cache does
    // not count as moving a row.
    std::optional<QStringList> drawn;
    bool moved = false;
    QObject::connect(model.get(), &AppModel::conversationsChanged, model.get(), [&] {
        if (drawn && model->sidebarEntries() != *drawn)
            moved = true;
    });
    // Held before the start begins, so that the fixture cannot be finished before the checks. The
    // selection has to arrive all the same: showing the cache must not wait for work in this pool.
    HeldThreadPool pool;
    Started<void> start(model->startDemo());
    ASSERT_TRUE(waitUntil([&] { return model->selectedID().has_value(); }));
    drawn = model->sidebarEntries();
    EXPECT_FALSE(model->service || model->qaSeed) << "shown before the fixture is made";
    EXPECT_EQ(model->selectedID(), selected);
    EXPECT_EQ(model->messages(), shown);
    EXPECT_EQ(*drawn, order);
    // Opening the same conversation again would leave selectedID() unchanged; the revision is what
    // would give it away.
    const qint64 revision = model->conversationSelectionRevision();

    // Has to come before result(), which otherwise waits for a start whose fixture cannot be made.
    pool.release();
    start.result();
    EXPECT_TRUE(model->qaSeed && model->service);
    EXPECT_FALSE(model->busy() || model->issue());
    EXPECT_EQ(model->selectedID(), selected);
    EXPECT_EQ(model->conversationSelectionRevision(), revision) << "not opened a second time";
    EXPECT_EQ(model->messages(), shown);
    EXPECT_FALSE(moved) << "no row moved once the list was drawn";
    EXPECT_EQ(model->sidebarEntries(), order);
}

// Begun before the window is built, the QA cache's read is what start-up shows: the same
// conversation open and the same order as a start-up that read it itself.
TEST_F(DemoStart, AScaleStartBegunBeforeTheWindowShowsTheSameCache) {
    model = scaleModel(12);
    // start() instead of startDemo(): with the QA build and the scale switch it leads to the same
    // fixture, so this run fills the cache and gives the values to compare with.
    runTask(model->start());
    ASSERT_TRUE(model->selectedID());
    const std::optional<QString> selected = model->selectedID();
    const QList<ChatMessage> shown = model->messages();
    const QStringList order = model->sidebarEntries();

    model = scaleModel(12);
    HeldThreadPool pool;
    // Begins the work ahead of start() but must leave the account and demo mode untouched, as the
    // next line checks. start() below then shows the result.
    model->beginStart();
    EXPECT_FALSE(model->account() || model->isDemo()) << "nothing shows before start-up";
    Started<void> start(model->start());
    ASSERT_TRUE(waitUntil([&] { return model->selectedID().has_value(); }));
    EXPECT_FALSE(model->service || model->qaSeed) << "shown before the fixture is made";
    EXPECT_EQ(model->selectedID(), selected);
    EXPECT_EQ(model->messages(), shown);
    EXPECT_EQ(model->sidebarEntries(), order);

    pool.release();
    start.result();
    EXPECT_TRUE(model->qaSeed && model->service);
    EXPECT_FALSE(model->busy() || model->issue());
    EXPECT_EQ(model->selectedID(), selected);
    EXPECT_EQ(model->sidebarEntries(), order);
}

TEST_F(DemoStart, ASignOutWhileTheFixtureIsMadeLeavesNothingOfTheStart) {
    model = scaleModel(6);
    // Fills the cache, so that the second start has a conversation to select while its fixture is
    // still held back.
    runTask(model->startDemo());
    model = scaleModel(6);
    HeldThreadPool pool;
    // Created before the start, so that no line of it is missed and the missing "startup began" at
    // the end means something.
    LogCapture log;
    Started<void> start(model->startDemo());
    ASSERT_TRUE(waitUntil([&] { return model->selectedID().has_value(); }));
    // Both tasks are under way before the pool is released. The start therefore resumes with its
    // fixture after the sign-out has begun, and must drop it instead of installing a service or a
    // seed.
    Started<void> signOut(model->signOut());
    pool.release();
    signOut.result();
    start.result();

    EXPECT_FALSE(model->service || model->qaSeed || model->account() || model->repository);
    EXPECT_FALSE(model->isDemo() || model->selectedID());
    EXPECT_TRUE(model->conversations().isEmpty() && model->messages().isEmpty());
    EXPECT_EQ(model->status(), "Signed out");
    EXPECT_FALSE(relayLines(log).contains("startup began")) << "no run after the sign-out";
}
