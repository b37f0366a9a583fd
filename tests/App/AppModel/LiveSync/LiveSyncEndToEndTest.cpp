#include "LiveSyncTestSupport.h"

#include "Google/GoogleChatService.h"
#include "Platform/RunningTasks.h"
#include "Store/StorageError.h"
#include "support/FakeGoogleServer.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

using Response = HttpsTestServer::Response;

// A signed-in model started the way the application starts: the Google client against the Google
// fake, live sync from "Config/Relay.json" through the real relay client to the relay and Workspace
// Events fakes over TLS, real SQLCipher caches and the virtual clock running ahead on its own
// whenever no request is on its way, so the relay's five-minute request window sees real pacing.
class LiveSyncEndToEnd : public ModelTest {
protected:
    void SetUp() override {
        clock.setAutoAdvance(true);
        network.setHoldsVirtualTime(true);
        network.route(google.server());
        network.route(relay.server());
        network.route(workspaceEvents.server());
        user = relay.addUser(QStringLiteral("108000000000000000001"));
        google.addSpace({{"name", "spaces/S1"}, {"displayName", "Design"}});
        storedSignInItem(keychain).write(relaySignIn(user, clock.wallNow()).archive());
        QDir().mkpath(folder.filePath("installed/Config"));
        folder.writeFile("installed/Config/Relay.json",
                         QStringLiteral(R"({"url": "%1"})").arg(relay.origin().toString()).toUtf8());
        AppModelEnvironment environment = this->environment();
        environment.googleEndpoints = google.endpoints();
        environment.workspaceEvents = workspaceEvents.endpoint();
        model = makeModel(environment);
        runTask(model->start());
        ASSERT_TRUE(std::dynamic_pointer_cast<GoogleChatService>(model->service));
        ASSERT_TRUE(waitUntil([&] { return model->relayHealthy; }));
    }
    // The session's tasks notice the model is gone and end while the clock and the fakes still exist.
    void TearDown() override {
        model.reset();
        waitUntil([] { return runningBackgroundTasks() == 0; });
    }

    // Lets the relay hand out an event and waits until the model shows what it should.
    void deliver(const QString &type, const QStringList &names, const std::function<bool()> &shown) {
        relay.appendEvent(user.subject, type, names);
        ASSERT_TRUE(waitUntil(shown));
    }

    [[nodiscard]] QStringList shownIDs() const {
        QStringList ids;
        for (const ChatMessage &shown : model->messages())
            ids.append(shown.id);
        return ids;
    }
    [[nodiscard]] QStringList eventCursors() const {
        QStringList cursors;
        for (const auto &request : relay.requests("GET", "/events"))
            cursors.append(request.queryValue("cursor").value_or(QString()));
        return cursors;
    }

    FakeGoogleServer google;
    FakeWorkspaceEventsServer workspaceEvents{clock};
    FakeRelayServer relay{workspaceEvents, clock};
    FakeRelayServer::User user;
    std::unique_ptr<AppModel> model;
};

} // namespace

TEST_F(LiveSyncEndToEnd, MessagesMembershipsAndAGapArriveThroughTheRelay) {
    LogCapture log;
    ASSERT_TRUE(waitUntil([&] { return model->status() == "Up to date · live sync"; }));
    EXPECT_EQ(model->selectedID(), "spaces/S1");
    EXPECT_EQ(relay.requests("POST", "/enroll").size(), 1);
    EXPECT_EQ(eventCursors().first(), "0");

    // A new message, then its edit and its deletion.
    const QString name = google.addMessage("spaces/S1", {{"text", "from Bo"}, {"sender", QJsonObject{{"name", "users/2"}, {"type", "HUMAN"}}}})
                             .value("name")
                             .toString();
    deliver(kCreated, {name}, [&] { return shownIDs().contains(name); });
    ASSERT_TRUE(waitUntil([&] { return eventCursors().contains("1"); })) << "the batch's cursor was kept";
    deliver(kDeleted, {name}, [&] { return !shownIDs().contains(name); });

    // A conversation the user was added to appears with the membership event.
    google.addSpace({{"name", "spaces/S2"}, {"displayName", "Launch"}});
    deliver(kMembershipCreated, {"spaces/S2/members/108000000000000000001"},
            [&] { return model->containsConversation("spaces/S2"); });

    // Access lost: the space's history is refused, so its cached messages go.
    const QString kept = google.addMessage("spaces/S1", {{"text", "kept for now"}}).value("name").toString();
    deliver(kCreated, {kept}, [&] { return shownIDs().contains(kept); });
    google.setHandler("GET", "/v1/spaces/S1/messages", [](const HttpsTestServer::RecordedRequest &) {
        return std::optional<Response>(Response::json(
            403, QJsonObject{{"error", QJsonObject{{"code", 403}, {"message", "no"}, {"status", "PERMISSION_DENIED"}}}}));
    });
    const qsizetype polls = relay.requests("GET", "/events").size();
    deliver(kMembershipCreated, {"spaces/S1/members/108000000000000000001"},
            [&] { return relay.requests("GET", "/events").size() >= polls + 2; });
    EXPECT_THROW(runTask(model->repository->messages("spaces/S1", std::nullopt)), StorageError)
        << "the space was forgotten: nothing of it is readable";

    // Events the relay dropped: the cache is purged once and the list reconciled.
    relay.appendEvent(user.subject, kUpdated, {"spaces/S2/messages/x"});
    relay.dropEventsThrough(user.subject, relay.appendEvent(user.subject, kUpdated, {"spaces/S2/messages/y"}));
    const qsizetype listings = google.requests("GET", "/v1/spaces").size();
    deliver(kCreated, {"spaces/S2/messages/z"},
            [&] { return !relayLines(log).filter(QRegularExpression("^batch: 1 events more=false gap=true")).isEmpty(); });
    EXPECT_FALSE(model->missedEventsPending || model->missedEventsCacheCleared) << "the episode ended with it";
    EXPECT_GT(google.requests("GET", "/v1/spaces").size(), listings);
    EXPECT_TRUE(model->relayHealthy);
    EXPECT_TRUE(relayLines(log).filter(" failed").isEmpty()) << relayLines(log).join('\n').toStdString();
}

TEST_F(LiveSyncEndToEnd, ARejectedCursorStartsAfreshOnANewDeviceAndRefusalsBackOff) {
    const QString firstDevice = model->relay->deviceID();
    const QString subscription = model->relay->device().accounts.value(user.subject).subscription.value_or(QString());
    StatusHistory statuses(*model);
    relay.enqueue("GET", "/events", Response::json(409, QJsonObject{{"error", "invalid_cursor"}}));
    ASSERT_TRUE(waitUntil([&] { return model->relay && model->relay->deviceID() != firstDevice && model->relayHealthy; }));
    EXPECT_EQ(relay.requests("POST", "/logout").size(), 1);
    EXPECT_TRUE(workspaceEvents.requests("DELETE", "/v1/" + subscription).isEmpty());
    EXPECT_EQ(relay.requests("GET", "/events").last().queryValue("cursor"), "0") << "the new device starts at 0";

    relay.setInvited(user.subject, false);
    ASSERT_TRUE(waitUntil([&] { return model->relayInviteNotice.has_value(); }));
    EXPECT_EQ(model->status(), "Live updates are invite-only. Ask Ostrel to add " + model->account()->email + ".");
    relay.setInvited(user.subject, true);
    relay.enqueue("GET", "/events", Response::json(500, QJsonObject{{"error", "internal"}}));
    ASSERT_TRUE(waitUntil([&] { return statuses.values.contains("Live sync reconnecting · selected conversation still refreshes"); }));
    ASSERT_TRUE(waitUntil([&] { return model->relayHealthy && !model->relayInviteNotice; }));
    EXPECT_EQ(model->status(), "Up to date · live sync");
}
