/*
 * Exercises AppModel's observable properties both by name, through Qt's meta-object system, and
 * through its typed setters. The tests cover which properties exist and what signal announces
 * each, what a new model holds, when a write is silent, and what a write triggers beyond its own
 * signal. Signal spies count emissions from the moment they are attached, so state is seeded first
 * and watched afterwards. The last two tests concern the hooks behind some setters, which rebuild
 * the timeline and must finish before observers are told.
 */
#include "ModelTestSupport.h"

#include "App/AppModel/Reactions/ReactionDetailsStore.h"

#include <QMetaProperty>

#include <functional>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

class ObservedState : public ModelTest {};

// The observed properties and settings the views bind to, by name; moc must have seen them all.
const QStringList kObservedNames{
    "account", "conversations", "selectedID", "messageRenderIDs", "inFlightSends", "messages", "timeline",
    "isViewingLatestMessages", "isLoadingConversation", "conversationSelectionRevision", "thread", "threadMessages",
    "threadOlderToken", "loadingOlderThread", "draftText", "stagedFile", "isDemo", "busy", "signingOut", "online",
    "status", "issue", "palette", "performanceRevision", "performanceDrawNames", "searchVisible", "searchText",
    "searchSpace", "searchAttachments", "searchLinks", "searchSender", "searchAfter", "searchBefore",
    "cachedResults", "remoteResults", "remoteSearchState", "searchingGoogle", "remoteSearchError",
    "remoteSearchToken", "selectedSearchMessage", "olderToken", "meetingSheet", "composerHelp", "joinSheet",
    "newDMSheet", "deleteCandidate", "editCandidate", "editingText", "pendingOperations", "focusComposer", "members",
    "reactionPickerMessageID", "reactingMessageIDs", "sidebarHeldUnreadID", "sendOnReturn", "textScale",
    "keepInMenuBar", "notificationsEnabled", "notificationPreviews", "appearance", "favorites", "unlistedCreated",
    "lightThemeID", "darkThemeID", "visibleSpaceLimit"};

} // namespace

TEST_F(ObservedState, MocSeesEveryGeneratedPropertyWithItsSignal) {
    const QMetaObject &meta = AppModel::staticMetaObject;
    QStringList names;
    // Starting at propertyOffset() skips what is inherited, such as QObject's objectName, so the
    // collected names are AppModel's own.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        names.append(QString::fromLatin1(property.name()));
        EXPECT_TRUE(property.isReadable() && property.isWritable()) << property.name();
        // This one is an ASSERT because the next check reads the signal's signature, which means
        // nothing for a property without a notify signal.
        ASSERT_TRUE(property.hasNotifySignal()) << property.name();
        // The signal has to be named after the property and carry no arguments: "status" needs
        // exactly statusChanged(). Observers therefore read the new value back from the model.
        EXPECT_EQ(property.notifySignal().methodSignature(), QByteArray(property.name()) + "Changed()");
    }
    // The comparison includes order, so a property added to the model must be entered in
    // kObservedNames at the position of its declaration, and the count below raised with it.
    EXPECT_EQ(names, kObservedNames);
    EXPECT_EQ(names.size(), 65);

    // A binding writes through the property system and reaches the generated setter.
    auto model = makeModel();
    auto statusChanged = spy(*model, &AppModel::statusChanged);
    // setProperty() returns true only for a declared property that accepted the value. An
    // undeclared name would become a dynamic property and return false, so a misspelt name cannot
    // pass here.
    EXPECT_TRUE(model->setProperty("status", QStringLiteral("Signed out")));
    EXPECT_EQ(model->status(), "Signed out");
    EXPECT_EQ(statusChanged->count(), 1);
    EXPECT_EQ(model->property("visibleSpaceLimit").toLongLong(), 8);
}

TEST_F(ObservedState, StartsWithTheInitialValues) {
    auto model = makeModel();
    EXPECT_EQ(model->status(), QStringLiteral("Connecting…"));
    EXPECT_EQ(model->remoteSearchState(), "Press Return to search Google");
    EXPECT_TRUE(model->online());
    // These four are tested for presence, not content: an issue holding an empty string would
    // count as set and fail the check.
    EXPECT_FALSE(model->account() || model->selectedID() || model->issue() || model->thread());
    EXPECT_TRUE(model->timeline().rows().isEmpty());
    EXPECT_FALSE(model->focusComposer().isNull());
}

// A write equal by the property's rule stores and notifies nobody; a different one notifies once.
TEST_F(ObservedState, NotifiesOnlyWhenTheValueChanges) {
    struct Case {
        const char *name;
        std::function<void(AppModel &)> writeEqual;
        std::function<void(AppModel &)> writeDifferent;
    };
    // The same word in two Unicode forms: four code units with a single é, or five with a plain e
    // followed by a combining accent. QString's own == tells them apart, so the silent searchText
    // write below shows that the property compares by canonical equivalence. Plain "cafe" differs
    // from both and must notify.
    const QString composed = QString::fromUtf8("caf\u00e9");
    const QString decomposed = QString::fromUtf8("cafe\u0301");
    // One fixed id serves both the inFlightSends and focusComposer cases, since an equal write has
    // to repeat the very id seeded in the loop.
    const QUuid focus = QUuid::createUuid();
    // Each entry pairs a write that repeats the state seeded in the loop, or the model's initial
    // state for status, issue and members, with one that alters it. Some differences are
    // deliberately small: issue goes from absent to an empty string, and thread and conversations
    // keep their id while another part changes, so comparing ids alone would not be enough.
    const QList<Case> cases{
        {"status",
         [](AppModel &m) { m.setStatus(QStringLiteral("Connecting…")); },
         [](AppModel &m) { m.setStatus(QStringLiteral("Signed out")); }},
        {"searchText",
         [&](AppModel &m) { m.setSearchText(decomposed); },
         [](AppModel &m) { m.setSearchText(QStringLiteral("cafe")); }},
        {"issue",
         [](AppModel &m) { m.setIssue(std::nullopt); },
         [](AppModel &m) { m.setIssue(QString()); }},
        {"selectedID",
         [](AppModel &m) { m.setSelectedID(QStringLiteral("spaces/A")); },
         [](AppModel &m) { m.setSelectedID(QStringLiteral("spaces/B")); }},
        {"members",
         [](AppModel &m) { m.setMembers({}); },
         [](AppModel &m) { m.setMembers({ChatMember{QStringLiteral("users/3"), QStringLiteral("Cy"), {}, {}, {}}}); }},
        {"conversations",
         [](AppModel &m) { m.setConversations({conversation("spaces/A")}); },
         [](AppModel &m) { m.setConversations({conversation("spaces/A", "Renamed")}); }},
        {"messageRenderIDs",
         [](AppModel &m) { m.setMessageRenderIDs({{"m1", "r1"}}); },
         [](AppModel &m) { m.setMessageRenderIDs({{"m1", "r2"}}); }},
        {"inFlightSends",
         [&](AppModel &m) { m.setInFlightSends({focus}); },
         [](AppModel &m) { m.setInFlightSends({}); }},
        {"focusComposer",
         [&](AppModel &m) { m.setFocusComposer(focus); },
         [](AppModel &m) { m.setFocusComposer(QUuid::createUuid()); }},
        {"searchAfter",
         [](AppModel &m) { m.setSearchAfter(Timestamp{5}); },
         [](AppModel &m) { m.setSearchAfter(Timestamp{6}); }},
        {"stagedFile",
         [](AppModel &m) { m.setStagedFile(QUrl::fromLocalFile("/tmp/a b.txt")); },
         [](AppModel &m) { m.setStagedFile(std::nullopt); }},
        {"thread",
         [](AppModel &m) { m.setThread(message("spaces/A/messages/1")); },
         [](AppModel &m) { m.setThread(message("spaces/A/messages/1", "spaces/A", "edited")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps one case's writes from becoming the starting point of
        // the next.
        auto model = makeModel();
        // This seeding must match the writeEqual lambdas above. If a value changes here but not
        // there, the "equal" write becomes a real change and the count of 0 fails.
        model->setSelectedID(QStringLiteral("spaces/A"));
        model->setConversations({conversation("spaces/A")});
        model->setMessageRenderIDs({{"m1", "r1"}});
        model->setInFlightSends({focus});
        model->setFocusComposer(focus);
        model->setSearchText(composed);
        model->setSearchAfter(Timestamp{5});
        model->setStagedFile(QUrl::fromLocalFile("/tmp/a b.txt"));
        model->setThread(message("spaces/A/messages/1"));

        const int index = model->metaObject()->indexOfProperty(c.name);
        // indexOfProperty() gives -1 for an unknown name, so a typing error in the table stops
        // here.
        ASSERT_GE(index, 0);
        // The signal is looked up by the case's name, which lets one loop watch a different signal
        // each time. Attaching the spy after the seeding keeps those writes out of the count.
        QSignalSpy changed(model.get(), model->metaObject()->property(index).notifySignal());
        c.writeEqual(*model);
        EXPECT_EQ(changed.count(), 0);
        c.writeDifferent(*model);
        // The spy is not cleared between the two writes, so 1 is the total for both.
        EXPECT_EQ(changed.count(), 1);
    }
}

// These writes skip the equality check. Setting the timeline to itself still notifies, and
// editMembers() does so even when its callback touches nothing, whereas setMembers({}) on a new
// model is silent in the table above.
TEST_F(ObservedState, TimelinePendingOperationsAndInPlaceEditsAlwaysNotify) {
    auto model = makeModel();
    auto timelineChanged = spy(*model, &AppModel::timelineChanged);
    auto pendingChanged = spy(*model, &AppModel::pendingOperationsChanged);
    auto membersChanged = spy(*model, &AppModel::membersChanged);

    model->setTimeline(model->timeline());
    model->setPendingOperations({});
    model->editMembers([](QList<ChatMember> &) {});

    EXPECT_EQ(timelineChanged->count(), 1);
    EXPECT_EQ(pendingChanged->count(), 1);
    EXPECT_EQ(membersChanged->count(), 1);
}

// The equality rule governs messagesChanged only. The hook that builds the timeline runs on each
// setMessages() call, so an equal list yields a timeline with a new revision while messagesChanged
// stays quiet.
TEST_F(ObservedState, AnEqualMessageListStillRebuildsTheTimeline) {
    auto model = makeModel();
    model->setMessages({message("m1"), message("m2")});
    // Taken after the first list is in place, so the comparison further down isolates the rebuild
    // caused by the equal write.
    const QUuid revision = model->timeline().revision();
    auto messagesChanged = spy(*model, &AppModel::messagesChanged);
    auto timelineChanged = spy(*model, &AppModel::timelineChanged);

    model->setMessages({message("m1"), message("m2")});

    EXPECT_EQ(messagesChanged->count(), 0);
    EXPECT_EQ(timelineChanged->count(), 1);
    EXPECT_NE(model->timeline().revision(), revision);
    ASSERT_EQ(model->timeline().rows().size(), 2);

    // An in-place edit runs the same hook.
    model->editMessages([](QList<ChatMessage> &messages) { messages.removeFirst(); });
    EXPECT_EQ(messagesChanged->count(), 1);
    // Two rows less the removed m1 leaves m2, which shows that the hook worked from the edited
    // list.
    ASSERT_EQ(model->timeline().rows().size(), 1);
    EXPECT_EQ(model->timeline().rows().constFirst().id(), "m2");
}

// Observers that read the model when told of a change see the value and the hook's work done.
TEST_F(ObservedState, SignalsAfterTheValueIsStoredAndTheHookRan) {
    auto model = makeModel();
    // A message is needed so that the timeline has a row to inspect; it stays in place when the
    // account changes.
    model->setMessages({message("m1")});
    model->setMessageRenderIDs({{"m1", "intent-1"}});
    // Stays false if the signal never fires, so a missing notification fails the test as well.
    bool sawHookDone = false;
    // The slot runs directly inside setAccount(), so it sees the model exactly as it is at the
    // moment of the signal. By then the account must be stored, the render ids cleared, and the
    // timeline rebuilt, with the row's renderID back from "intent-1" to the message's own id "m1".
    QObject::connect(model.get(), &AppModel::accountChanged, model.get(), [&] {
        sawHookDone = model->account() && model->account()->id == "users/1" && model->messageRenderIDs().isEmpty()
            && model->timeline().rows().constFirst().renderID == "m1";
    });

    model->setAccount(account());

    EXPECT_TRUE(sawHookDone);
}
