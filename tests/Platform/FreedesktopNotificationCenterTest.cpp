/*
 * Drives a notification center against a fake notification server on the session bus and checks
 * what passes in both directions. Requests go out as posts whose body depends on the server's
 * capabilities; clicks come back through the response handler with the user info of the request
 * they belong to. The center keeps two kinds of state that the tests probe: the capabilities of
 * the current owner of the service name, and the ids of the notifications it still has on show.
 * Calls are tasks: runTask finishes one, while Started leaves one pending when replies are held
 * back.
 */
#include "Platform/FreedesktopNotificationCenter.h"

#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeNotificationServer.h"

#include <QDBusConnectionInterface>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvane {
namespace {

// The message ID in the user info equals the identifier, so a response shows which request it came
// from. The title carries characters that markup would treat specially.
NotificationRequest request(const QString &identifier, const QString &body = QStringLiteral("hello")) {
    NotificationRequest request;
    request.identifier = identifier;
    request.title = QStringLiteral("Design <team> & co");
    request.body = body;
    request.sound = true;
    request.categoryIdentifier = QStringLiteral("ORVANE_MESSAGE");
    request.userInfo = {{QStringLiteral("messageID"), identifier}};
    return request;
}

class FreedesktopNotificationCenterTest : public ::testing::Test {
protected:
    FreedesktopNotificationCenterTest() {
        center.setResponseHandler([this](NotificationResponse response) { responses.append(response); });
    }

    // Adds and returns the server's id for it.
    uint add(const QString &identifier) {
        runTask(center.add(request(identifier)));
        return server.notifications.constLast().id;
    }

    // The server is declared first because the center's initializer asks it for its service name.
    FakeNotificationServer server;
    FreedesktopNotificationCenter center{QDBusConnection::sessionBus(), server.service()};
    QList<NotificationResponse> responses;
};

TEST_F(FreedesktopNotificationCenterTest, PostsAsTheApplicationsMessageWithAnOpenAction) {
    server.capabilities = {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
    runTask(center.add(request(QStringLiteral("m1"))));
    NotificationRequest silent = request(QStringLiteral("m2"));
    silent.sound = false;
    runTask(center.add(silent));

    ASSERT_EQ(server.notifications.size(), 2);
    const FakeNotificationServer::Notification &shown = server.notifications[0];
    EXPECT_EQ(shown.appName, QStringLiteral("Velquor"));
    // Zero asks for a new notification rather than the replacement of an earlier one.
    EXPECT_EQ(shown.replacesID, 0u);
    EXPECT_EQ(shown.appIcon, QStringLiteral("velquor"));
    EXPECT_EQ(shown.summary, QStringLiteral("Design <team> & co"));
    EXPECT_EQ(shown.body, QStringLiteral("hello"));
    EXPECT_EQ(shown.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
    // In the notification protocol -1 leaves the expiry time to the server.
    EXPECT_EQ(shown.expireTimeout, -1);
    EXPECT_EQ(shown.hints, (QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("velquor")},
                                        {QStringLiteral("category"), QStringLiteral("im.received")},
                                        {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")}}));
    EXPECT_FALSE(server.notifications[1].hints.contains(QStringLiteral("sound-name")));
}

TEST_F(FreedesktopNotificationCenterTest, EscapesTheBodyOnlyForAServerThatReadsMarkup) {
    const QString body = QStringLiteral("<b>hi</b> <a href=\"https://x.test\">x</a> <img src=\"y\"/> Tom & Jerry");
    runTask(center.add(request(QStringLiteral("m1"), body)));
    EXPECT_EQ(server.notifications.constLast().body, body);

    FakeNotificationServer markupServer;
    markupServer.capabilities = {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    FreedesktopNotificationCenter markupCenter(QDBusConnection::sessionBus(), markupServer.service());
    // Later posts read the remembered capabilities: they still say markup.
    for (const QString &identifier : {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}) {
        runTask(markupCenter.add(request(identifier, body)));
        // Brackets and ampersands become entities, so the link and the image show as text; double
        // quotes stay as they are.
        EXPECT_EQ(markupServer.notifications.constLast().body,
                  QStringLiteral("&lt;b&gt;hi&lt;/b&gt; &lt;a href=\"https://x.test\"&gt;x&lt;/a&gt; "
                                 "&lt;img src=\"y\"/&gt; Tom &amp; Jerry"))
            << qPrintable(identifier);
    }
    EXPECT_EQ(markupServer.notifications.constLast().summary, QStringLiteral("Design <team> & co"))
        << "the summary is plain text by the protocol";
}

TEST_F(FreedesktopNotificationCenterTest, ReadsTheCapabilitiesOncePerOwnerOfTheName) {
    add(QStringLiteral("m1"));
    add(QStringLiteral("m2"));
    EXPECT_EQ(server.capabilityReads, 1);

    // The server quits and another takes its name.
    FakeNotificationServer successor(server.service());
    successor.capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")};
    // Giving up the name hands it to the successor, which asked for it while it was taken.
    server.releaseName();
    // The bus has to name the successor as owner first; the pending events then let the center
    // hear of the change before the next add.
    ASSERT_TRUE(waitUntil([&] {
        return QDBusConnection::sessionBus().interface()->serviceOwner(server.service()).value() ==
               successor.uniqueName();
    }));
    runPendingEvents();
    runTask(center.add(request(QStringLiteral("m3"), QStringLiteral("a&b"))));
    runTask(center.add(request(QStringLiteral("m4"))));
    EXPECT_EQ(successor.capabilityReads, 1);
    ASSERT_EQ(successor.notifications.size(), 2);
    // The escaped ampersand shows that the successor's markup capability is used, not what the
    // first server said.
    EXPECT_EQ(successor.notifications[0].body, QStringLiteral("a&amp;b"));
}

TEST_F(FreedesktopNotificationCenterTest, AFailedCapabilityReadStandsUntilTheNameChangesHands) {
    server.failsCapabilities = true;
    // The failure of the read is remembered: the second add throws as well, without asking the
    // server again.
    runTaskExpecting<std::runtime_error>(center.add(request(QStringLiteral("m1"))));
    runTaskExpecting<std::runtime_error>(center.add(request(QStringLiteral("m2"))));
    EXPECT_EQ(server.capabilityReads, 1) << "a server that did not answer is not asked at every add";
    EXPECT_TRUE(server.notifications.isEmpty());

    FakeNotificationServer successor(server.service());
    server.releaseName();
    ASSERT_TRUE(waitUntil([&] {
        return QDBusConnection::sessionBus().interface()->serviceOwner(server.service()).value() ==
               successor.uniqueName();
    }));
    runPendingEvents();
    // With a new owner the remembered failure no longer applies, so this add reads the
    // capabilities afresh and posts.
    runTask(center.add(request(QStringLiteral("m3"))));
    EXPECT_EQ(successor.capabilityReads, 1);
    EXPECT_EQ(successor.notifications.size(), 1);
}

TEST_F(FreedesktopNotificationCenterTest, APermissionReadGivesUpOnItsClock) {
    VirtualClock clock;
    FreedesktopNotificationCenter timed(QDBusConnection::sessionBus(), server.service(), clock);
    server.holdsReplies = true;
    Started<NotificationAuthorization> status(timed.authorizationStatus());
    Started<bool> asking(timed.requestAuthorization());
    // Both questions must have reached the server before the clock moves, so that it is the
    // missing answers that end them.
    ASSERT_TRUE(waitUntil([&] { return server.serverInformationReads == 2; }));
    runPendingEvents();
    EXPECT_FALSE(status.done() || asking.done());

    clock.advance(FreedesktopNotificationCenter::kPermissionWaitSeconds);
    // The same silence ends the two calls differently: the status becomes a value, the request for
    // permission throws.
    EXPECT_EQ(status.result(), NotificationAuthorization::unavailable);
    EXPECT_TRUE(asking.error<std::runtime_error>());
    // The late replies arrive after both calls have ended, and the center must still work for the
    // next read.
    server.releaseReplies();
    runPendingEvents();

    Started<NotificationAuthorization> answered(timed.authorizationStatus());
    EXPECT_EQ(answered.result(), NotificationAuthorization::authorized) << "an answer in time is taken";
}

TEST_F(FreedesktopNotificationCenterTest, AnAnsweringServerAllowsAndNoServerIsUnavailable) {
    EXPECT_EQ(runTask(center.authorizationStatus()), NotificationAuthorization::authorized);
    EXPECT_TRUE(runTask(center.requestAuthorization()));

    server.failsServerInformation = true;
    EXPECT_EQ(runTask(center.authorizationStatus()), NotificationAuthorization::unavailable);
    runTaskExpecting<std::runtime_error>(center.requestAuthorization());

    FreedesktopNotificationCenter nobody(QDBusConnection::sessionBus(), FakeNotificationServer::unusedServiceName());
    EXPECT_EQ(runTask(nobody.authorizationStatus()), NotificationAuthorization::unavailable);
    runTaskExpecting<std::runtime_error>(nobody.requestAuthorization());
    runTaskExpecting<std::runtime_error>(nobody.add(request(QStringLiteral("m1"))));
}

TEST_F(FreedesktopNotificationCenterTest, ARefusedNotificationFailsTheAdd) {
    server.failsNotify = true;
    runTaskExpecting<std::runtime_error>(center.add(request(QStringLiteral("m1"))));
}

TEST_F(FreedesktopNotificationCenterTest, AClickOnOneOfOursComesBackWithItsUserInfoAndToken) {
    const uint first = add(QStringLiteral("m1"));
    const uint second = add(QStringLiteral("m2"));
    FakeNotificationServer stranger(FakeNotificationServer::Naming::stranger);

    // The stranger uses a valid id but sends from another connection, while 99 comes from the
    // right server but belongs to no notification here. Neither may count toward the two
    // responses.
    stranger.click(first);
    server.click(99);
    // The token precedes the click it belongs to and is kept for that id, so the later click on
    // the first notification has none.
    server.sendActivationToken(second, QStringLiteral("token-2"));
    server.click(second);
    server.click(first, QStringLiteral("reply"));
    ASSERT_TRUE(waitUntil([&] { return responses.size() == 2; }));
    runPendingEvents();

    ASSERT_EQ(responses.size(), 2) << "neither a stranger's signal nor an unknown id reaches the handler";
    EXPECT_EQ(responses[0].actionIdentifier, QStringLiteral("default"));
    EXPECT_EQ(responses[0].userInfo.value(QStringLiteral("messageID")), QStringLiteral("m2"));
    EXPECT_EQ(responses[0].activationToken, QStringLiteral("token-2"));
    EXPECT_EQ(responses[1].actionIdentifier, QStringLiteral("reply"));
    EXPECT_EQ(responses[1].userInfo.value(QStringLiteral("messageID")), QStringLiteral("m1"));
    EXPECT_TRUE(responses[1].activationToken.isEmpty());

    // Once the server closed it, a late click is no longer ours.
    server.closeByUser(first);
    server.click(first);
    // Signals of one sender keep their order, so once this click has arrived, the dropped one
    // before it has been handled too. It also shows that a first click does not use up a
    // notification.
    server.click(second);
    ASSERT_TRUE(waitUntil([&] { return responses.size() == 3; }));
    runPendingEvents();
    EXPECT_EQ(responses.size(), 3);
    EXPECT_EQ(responses.constLast().userInfo.value(QStringLiteral("messageID")), QStringLiteral("m2"));
}

TEST_F(FreedesktopNotificationCenterTest, RemovalClosesOnlyOurNotificationsOfThoseIdentifiers) {
    const uint first = add(QStringLiteral("m1"));
    const uint second = add(QStringLiteral("m2"));
    const uint third = add(QStringLiteral("m3"));

    center.removeNotifications({QStringLiteral("m2"), QStringLiteral("elsewhere")});
    ASSERT_TRUE(waitUntil([&] { return server.closed.size() == 1; }));
    EXPECT_EQ(server.closed, QList<uint>{second});

    center.removeAllNotifications();
    // Two more closes make three, which together with the set below means that each id was closed
    // once. Their order is left open.
    ASSERT_TRUE(waitUntil([&] { return server.closed.size() == 3; }));
    EXPECT_EQ(QSet<uint>(server.closed.cbegin(), server.closed.cend()), (QSet<uint>{first, second, third}));
    server.click(first);
    runPendingEvents();
    EXPECT_TRUE(responses.isEmpty()) << "a withdrawn notification opens nothing";
}

TEST_F(FreedesktopNotificationCenterTest, ANotificationWithdrawnWhileBeingAddedIsClosedWhenItArrives) {
    const uint shown = add(QStringLiteral("m0"));
    // In the first pass the center withdraws m1 by identifier, in the second everything, which
    // takes m0 along.
    for (const bool all : {false, true}) {
        server.holdsReplies = true;
        Started<void> adding(center.add(request(QStringLiteral("m1"))));
        // The server has the post but its reply is held, so the center can't know the id yet and
        // has to close it later. With m0 and one m1 per pass, the server has seen 2 posts, then 3.
        ASSERT_TRUE(waitUntil([&] { return server.notifications.size() == (all ? 3 : 2); }));
        if (all)
            center.removeAllNotifications();
        else
            center.removeNotifications({QStringLiteral("m1")});
        server.releaseReplies();
        adding.result();
        const uint added = server.notifications.constLast().id;
        ASSERT_TRUE(waitUntil([&] { return server.closed.contains(added); }));
    }
    // One close from the first pass and two from the second, m0 and the new m1, make three.
    EXPECT_EQ(server.closed.size(), 3);
    EXPECT_TRUE(server.closed.contains(shown));
}

TEST_F(FreedesktopNotificationCenterTest, AHungServerNeverHoldsUpTheEventLoop) {
    server.holdsReplies = true;
    Started<void> adding(center.add(request(QStringLiteral("m1"))));
    Started<NotificationAuthorization> asking(center.authorizationStatus());
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    // The timer can run only if neither call blocks the thread; the counted read shows that the
    // question did go out.
    ASSERT_TRUE(waitUntil([&] { return timerRan && server.serverInformationReads == 1; }));
    EXPECT_FALSE(adding.done());
    EXPECT_FALSE(asking.done());
}

TEST(FreedesktopNotificationBody, IsEscapedOnlyForMarkup) {
    struct Case {
        const char16_t *plain;
        const char16_t *markup;
    };
    // The input is plain text, so an entity already in it is escaped again: its ampersand becomes
    // one more entity and the rest stays.
    for (const Case &c : {Case{u"", u""}, Case{u"plain", u"plain"}, Case{u"&amp;", u"&amp;amp;"},
                          Case{u"a<b>c", u"a&lt;b&gt;c"}, Case{u"\"quotes\" 'stay'", u"\"quotes\" 'stay'"},
                          Case{u"<<&>>", u"&lt;&lt;&amp;&gt;&gt;"}}) {
        const QString plain = QString::fromUtf16(c.plain);
        EXPECT_EQ(FreedesktopNotificationCenter::bodyText(plain, false), plain);
        EXPECT_EQ(FreedesktopNotificationCenter::bodyText(plain, true), QString::fromUtf16(c.markup))
            << plain.toStdString();
    }
}

} // namespace
} // namespace orvane
