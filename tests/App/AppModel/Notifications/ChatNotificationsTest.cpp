/*
 * Puts chat messages through the object that raises desktop notifications, then puts clicks on
 * those notifications back through it to see which message they open. The fixture sets it over a
 * temporary settings file, a virtual clock and a recording notification centre, so a test can
 * choose the desktop's answer, hold it back and count what was asked. Results are read from the
 * centre's added, shown and removals lists, from the failure text, and from opened, which collects
 * routed clicks. The object does not exist until a test calls make, and another make replaces it
 * while the centre and its counts carry on.
 */
#include "../ModelTestSupport.h"

#include "App/AppModel/Notifications/ChatNotifications.h"
#include "Platform/RecordingNotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Platform/VirtualClock.h"
#include "support/AsyncTestHelpers.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace orvane;

namespace {

const QString kSpace = QStringLiteral("spaces/A");

class ChatNotificationsTest : public ::testing::Test {
protected:
    // Made with the stored switch on, unless the test turns it off first.
    ChatNotifications &make(bool enabled = true) {
        // The switch has to be stored before construction, because the new object takes its
        // starting state from the settings.
        defaults.setBool("notificationsEnabled", enabled);
        // The old object goes first, so that two of them never stand over the same centre.
        notifications.reset();
        notifications = std::make_unique<ChatNotifications>(defaults, center, clock);
        // Joins the three values into one string, so a single comparison checks them all, as in
        // "spaces/A spaces/A/messages/1 token".
        notifications->onOpen = [this](QString spaceID, QString messageID, QString token) {
            opened.append(spaceID + u' ' + messageID + u' ' + token);
        };
        return *notifications;
    }

    // A message that alerts: another person's, just written, unread, in an unmuted space.
    ChatMessage message(const QString &id = QStringLiteral("1"), const QString &text = QStringLiteral("hello")) const {
        ChatMessage message;
        // The id must name the same space as spaceID, or the post is dropped; "1" becomes
        // spaces/A/messages/1.
        message.id = kSpace + QStringLiteral("/messages/") + id;
        message.spaceID = kSpace;
        message.senderID = QStringLiteral("users/2");
        message.text = text;
        // Taken from the virtual clock, so a message built after an advance is newer by that much.
        // The ten-minute test depends on this.
        message.createdAt = clock.wallNow();
        return message;
    }
    static Conversation conversation() {
        Conversation conversation;
        conversation.id = kSpace;
        conversation.title = QStringLiteral("Design");
        conversation.kind = Conversation::Kind::space;
        return conversation;
    }
    static GoogleNotificationContext context() {
        GoogleNotificationContext context;
        // These flags leave nothing in the context to hold a message back, so silence in a test
        // comes from the message, the settings, the switch, the permission or a reset.
        context.enabled = true;
        context.verifiedLiveEvent = true;
        context.isRead = false;
        return context;
    }
    static GoogleNotificationSettings unmuted() { return {QStringLiteral("ALL"), QStringLiteral("UNMUTED")}; }

    // Hands the task back unawaited: a test can run it to its end with runTask, or keep it in
    // Started and step in while it is suspended.
    QCoro::Task<void> post(const ChatMessage &message, bool showsPreview = true) {
        return notifications->post(message, conversation(), unmuted(), context(), showsPreview);
    }

    // What a click on the notification of `request` hands back.
    static NotificationResponse click(const NotificationRequest &request,
                                      const QString &action = QStringLiteral("default")) {
        // Copies the request's userInfo, so the session in force at posting travels back with the
        // click. That is how a click from an earlier session is told apart.
        return {action, request.userInfo, QStringLiteral("token")};
    }

    TemporaryFolder folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    // A fixed start that moves when a test advances it, so time limits are crossed exactly and
    // without waiting.
    VirtualClock clock{Timestamp::fromSecondsSince1970(1'714'557'600)};
    RecordingNotificationCenter center;
    // Null until make is called. Declared after the settings, clock and centre it is built over,
    // so it is destroyed before them.
    std::unique_ptr<ChatNotifications> notifications;
    QStringList opened;
};

TEST_F(ChatNotificationsTest, StartsFromTheStoredSwitchWithoutAskingTheDesktop) {
    EXPECT_FALSE(make(false).enabled());
    EXPECT_TRUE(make(true).enabled());
    EXPECT_EQ(notifications->permissionDescription(), QStringLiteral("Permission has not been checked."));
    EXPECT_FALSE(notifications->authorization());
    // The sum is zero only if neither counter moved: building the object neither reads the
    // permission nor asks for it.
    EXPECT_EQ(center.statusReads + center.authorizationRequests, 0);
}

TEST_F(ChatNotificationsTest, TurningOnKeepsTheDesktopsAnswerAndDescribesThePermission) {
    make(false);
    EXPECT_TRUE(runTask(notifications->setEnabled(true)));
    EXPECT_EQ(defaults.boolValue("notificationsEnabled"), true);
    EXPECT_EQ(notifications->permissionDescription(), QStringLiteral("Allowed by the desktop."));

    // The switch is on from the step above, so a refusal now has to turn it off again, in memory
    // and in the settings.
    center.allows = false;
    EXPECT_FALSE(runTask(notifications->setEnabled(true)));
    EXPECT_FALSE(notifications->enabled());
    EXPECT_EQ(defaults.boolValue("notificationsEnabled"), false);
    // A refusal is a proper answer, not a failure, so it leaves no failure text. The request that
    // breaks down below does.
    EXPECT_FALSE(notifications->failure());

    center.requestFails = true;
    EXPECT_FALSE(runTask(notifications->setEnabled(true)));
    EXPECT_EQ(notifications->failure(), "The desktop could not enable notifications. Try again from Settings.");
    EXPECT_EQ(defaults.boolValue("notificationsEnabled"), false);
}

TEST_F(ChatNotificationsTest, ASwitchOrResetWhileAskingWinsOverTheAnswer) {
    make(false);
    center.holdsRequests = true;
    // Stays suspended at the held request, so the switch-off on the next line overtakes it. The
    // desktop then allows, yet the first call still returns false.
    Started<bool> onThenOff(notifications->setEnabled(true));
    EXPECT_FALSE(runTask(notifications->setEnabled(false)));
    center.releaseRequests();
    EXPECT_FALSE(onThenOff.result());
    EXPECT_FALSE(notifications->enabled());

    // Held again before the next request, so that it is still pending when the reset runs.
    center.holdsRequests = true;
    Started<bool> interrupted(notifications->setEnabled(true));
    notifications->reset();
    center.releaseRequests();
    EXPECT_FALSE(interrupted.result());
    EXPECT_EQ(defaults.boolValue("notificationsEnabled"), false) << "the stale answer is not stored";

    // The same race with a request that ends in an error: the late error must not put up a failure
    // text after the reset.
    center.requestFails = true;
    center.holdsRequests = true;
    Started<bool> failedLate(notifications->setEnabled(true));
    notifications->reset();
    center.releaseRequests();
    EXPECT_FALSE(failedLate.result());
    EXPECT_FALSE(notifications->failure()) << "a failure overtaken by a reset changes nothing";
}

TEST_F(ChatNotificationsTest, DescribesEveryPermission) {
    struct Case {
        NotificationAuthorization status;
        const char *text;
    };
    // The last row casts a number outside the named values. It reads as unavailable, while
    // authorization() and the log keep the raw 4.
    for (const Case &c : {Case{NotificationAuthorization::notDetermined,
                               "Turn on notifications to ask the desktop for permission."},
                          Case{NotificationAuthorization::denied,
                               "Blocked by the desktop. Allow Velquor in the desktop's settings → Notifications."},
                          Case{NotificationAuthorization::authorized, "Allowed by the desktop."},
                          Case{NotificationAuthorization::provisional,
                               "Quiet notifications are allowed by the desktop."},
                          Case{NotificationAuthorization::unavailable,
                               "Desktop notification permission is unavailable."},
                          Case{NotificationAuthorization(4), "Desktop notification permission is unavailable."}}) {
        make();
        center.status = c.status;
        // Starts after the object is made, so the single expected line is the one the refresh
        // writes.
        modeltest::LogCapture log;
        runTask(notifications->refreshAuthorization());
        // The text for a denied permission holds an arrow that Latin-1 lacks, so the literal has
        // to be decoded as UTF-8.
        EXPECT_EQ(notifications->permissionDescription(), QString::fromUtf8(c.text));
        EXPECT_EQ(notifications->authorization(), c.status);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                                   "com.tamsel.orvane.notifications: desktop permission: %1 (-1 unavailable, 0 undetermined, "
                                   "1 denied, 2 allowed, 3 provisional); preference on: true")
                                               .arg(int(c.status))});
    }
}

TEST_F(ChatNotificationsTest, AMessageIsNotifiedOnceAndOnlyWithPermission) {
    make();
    runTask(post(message()));
    EXPECT_EQ(center.statusReads, 1) << "the permission is read before the first post";
    // The same id again: the first post is remembered, so the centre's count stays at one.
    runTask(post(message()));
    ASSERT_EQ(center.added.size(), 1);
    EXPECT_EQ(center.shown, QStringList{kSpace + QStringLiteral("/messages/1")});

    for (const auto status : {NotificationAuthorization::notDetermined, NotificationAuthorization::denied,
                              NotificationAuthorization::unavailable}) {
        // A new object has no memory of earlier posts and the id is new as well, so the permission
        // alone explains why the count stays at one.
        make();
        center.status = status;
        runTask(post(message(QStringLiteral("2"))));
        EXPECT_EQ(center.added.size(), 1);
    }
    EXPECT_EQ(center.authorizationRequests, 0) << "posting never asks the user";

    // Quiet permission is enough to post, so the count goes from one to two.
    make();
    center.status = NotificationAuthorization::provisional;
    runTask(post(message(QStringLiteral("3"))));
    EXPECT_EQ(center.added.size(), 2);
}

TEST_F(ChatNotificationsTest, PostsNothingThatIsOffMisnamedOrRuledOut) {
    make(false);
    runTask(post(message()));
    make();
    ChatMessage elsewhere = message();
    // The id and the conversation still name spaces/A, so the message contradicts both.
    elsewhere.spaceID = QStringLiteral("spaces/B");
    runTask(post(elsewhere));
    ChatMessage misnamed = message();
    // Here the space is right, but the id belongs to another one.
    misnamed.id = QStringLiteral("spaces/B/messages/1");
    runTask(post(misnamed));
    ChatMessage own = message();
    own.isOwn = true;
    runTask(post(own));
    // Calls the object directly, because the post helper always passes settings and this case
    // needs none.
    runTask(notifications->post(message(), conversation(), std::nullopt, context(), true));
    // The centre outlives both objects made above, so this check covers all five posts.
    EXPECT_TRUE(center.added.isEmpty());
    EXPECT_EQ(center.statusReads, 0) << "nothing is read for a message that cannot alert";
}

TEST_F(ChatNotificationsTest, RemembersANotifiedMessageForTenMinutesFromItsCreation) {
    make();
    runTask(post(message(QStringLiteral("1"))));
    // Message 1 is now exactly 600 seconds old and still remembered after the next post: the limit
    // itself is included.
    clock.advance(600);
    runTask(post(message(QStringLiteral("2"))));
    EXPECT_TRUE(notifications->delivered().contains(kSpace + QStringLiteral("/messages/1")));
    // At 600.001 seconds it is past the limit. Message 2 is then 0.001 seconds old and stays,
    // which with message 3 makes the two counted below.
    clock.advance(0.001);
    runTask(post(message(QStringLiteral("3"))));
    EXPECT_FALSE(notifications->delivered().contains(kSpace + QStringLiteral("/messages/1")));
    EXPECT_EQ(notifications->delivered().size(), 2);
}

TEST_F(ChatNotificationsTest, TheSameMessagePostedTwiceMeanwhileShowsOnce) {
    make();
    // With the read held, the second post starts before the first has added anything, so a check
    // made only at the start of a post would let both through.
    center.holdsStatusReads = true;
    Started<void> first(post(message()));
    Started<void> second(post(message()));
    center.releaseStatusReads();
    first.result();
    second.result();
    EXPECT_EQ(center.added.size(), 1);
}

TEST_F(ChatNotificationsTest, AResetOrSwitchOffWhileAddingWithdrawsTheNotification) {
    // The centre is shared by both rounds, so the expected count is one in the first and two in
    // the second, and each round uses its own message id.
    for (const bool switchOff : {false, true}) {
        make();
        // Reads the permission beforehand, so the post goes on to the add and is held there.
        runTask(notifications->refreshAuthorization());
        center.holdsAdds = true;
        Started<void> posting(post(message(switchOff ? QStringLiteral("2") : QStringLiteral("1"))));
        ASSERT_TRUE(waitUntil([&] { return !center.added.isEmpty() && center.added.size() == (switchOff ? 2 : 1); }));
        if (switchOff)
            runTask(notifications->setEnabled(false));
        else
            notifications->reset();
        // Finishes although the add is still held: a post that was overtaken does not wait for the
        // desktop.
        posting.result();
        // Counted just before the release, so that a removal made by the reset or the switch-off
        // itself is not mistaken for the late withdrawal.
        const qsizetype removals = center.removals.size();
        center.releaseAdds();
        ASSERT_TRUE(waitUntil([&] { return center.removals.size() > removals; })) << "withdrawn once the add completes";
        EXPECT_EQ(center.removals.constLast(), QStringList{center.added.constLast().identifier});
        EXPECT_TRUE(center.shown.isEmpty());
    }
}

TEST_F(ChatNotificationsTest, AResetWhileReadingThePermissionPostsNothing) {
    make();
    center.holdsStatusReads = true;
    Started<void> posting(post(message()));
    // The post began in the session that ends here, so the permission that arrives later no longer
    // leads to an add.
    notifications->reset();
    center.releaseStatusReads();
    posting.result();
    EXPECT_TRUE(center.added.isEmpty());
}

TEST_F(ChatNotificationsTest, AFailedAddIsReportedAndMayBeTriedAgain) {
    make();
    center.addFails = true;
    runTask(post(message()));
    EXPECT_EQ(notifications->failure(), "A notification could not be delivered.");
    // A failed add must not leave its id behind, or the second try below would be dropped as a
    // duplicate.
    EXPECT_TRUE(notifications->delivered().isEmpty());

    center.addFails = false;
    runTask(post(message()));
    EXPECT_EQ(center.shown.size(), 1);
    EXPECT_EQ(notifications->failure(), "A notification could not be delivered.") << "success does not clear it";
}

TEST_F(ChatNotificationsTest, BuildsTheNotificationFromThePreviewSwitch) {
    // One visible character built from several code points, so it shows whether the body is cut by
    // characters or by UTF-16 units.
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    const QString text180 = QString(179, u'a') + family;
    struct Case {
        QString text;
        bool preview;
        QString title;
        QString body;
    };
    // The body keeps at most 180 visible characters and gets no ellipsis: 181 x's lose one, and
    // 179 a's plus the family stay whole while "tail" goes. Empty text falls back to "New
    // message". With previews off, neither the title nor the body tells anything of the
    // conversation.
    const QList<Case> cases{
        {QStringLiteral("hello <b>"), true, QStringLiteral("Design"), QStringLiteral("hello <b>")},
        {QString(), true, QStringLiteral("Design"), QStringLiteral("New message")},
        {QString(180, u'x'), true, QStringLiteral("Design"), QString(180, u'x')},
        {QString(181, u'x'), true, QStringLiteral("Design"), QString(180, u'x')},
        {text180 + QStringLiteral("tail"), true, QStringLiteral("Design"), text180},
        {QStringLiteral("secret"), false, QStringLiteral("Velquor"), QStringLiteral("You have a new message.")},
        {QString(), false, QStringLiteral("Velquor"), QStringLiteral("You have a new message.")},
    };
    make();
    int number = 0;
    for (const Case &c : cases) {
        // A new id for each row, since a repeated one would be dropped; the centre's count
        // therefore equals the row number.
        const ChatMessage posted = message(QString::number(++number), c.text);
        runTask(post(posted, c.preview));
        ASSERT_EQ(center.added.size(), number);
        const NotificationRequest &request = center.added.constLast();
        EXPECT_EQ(request.identifier, posted.id);
        EXPECT_EQ(request.title, c.title);
        EXPECT_EQ(request.body, c.body) << c.text.toStdString();
        EXPECT_TRUE(request.sound);
        EXPECT_EQ(request.categoryIdentifier, QStringLiteral("ORVANE_MESSAGE"));
        EXPECT_EQ(request.userInfo, (QVariantMap{{QStringLiteral("spaceID"), kSpace},
                                                 {QStringLiteral("messageID"), posted.id},
                                                 {QStringLiteral("session"), notifications->session()}}));
    }
}

TEST_F(ChatNotificationsTest, AClickOnTheNotificationOpensItsMessageOnALaterTurn) {
    make();
    runTask(post(message()));
    center.deliver(click(center.added.constLast()));
    EXPECT_TRUE(opened.isEmpty()) << "the click is decided on the main thread's next turn";
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{kSpace + QStringLiteral(" spaces/A/messages/1 token")});
}

TEST_F(ChatNotificationsTest, IgnoresClicksThatAreNotACurrentOpenOfAMessageInItsSpace) {
    make();
    runTask(post(message()));
    const NotificationRequest posted = center.added.constLast();
    // Changes one entry of a genuine click. An invalid QVariant means the key is removed, any
    // other value replaces what was there.
    const auto withInfo = [&](const QString &key, const QVariant &value) {
        NotificationResponse response = click(posted);
        if (value.isValid())
            response.userInfo.insert(key, value);
        else
            response.userInfo.remove(key);
        return response;
    };
    // Each of these eight clicks has one thing wrong: the action, a missing entry, a wrong type,
    // or a value that does not fit the notification.
    center.deliver(click(posted, QStringLiteral("reply")));
    center.deliver(click(posted, QStringLiteral("dismiss")));
    center.deliver(withInfo(QStringLiteral("spaceID"), QVariant()));
    center.deliver(withInfo(QStringLiteral("messageID"), QVariant(42)));
    // The list holds the right session, and QVariant would convert a one-item list to a string, so
    // the type itself has to be checked.
    center.deliver(withInfo(QStringLiteral("session"), QVariant(QStringList{notifications->session()})));
    center.deliver(withInfo(QStringLiteral("spaceID"), QStringLiteral("spaces/B")));
    // Begins with the right space, so a plain prefix check would accept it.
    center.deliver(withInfo(QStringLiteral("messageID"), QStringLiteral("spaces/A/messages/../1")));
    center.deliver(withInfo(QStringLiteral("session"), QStringLiteral("an earlier session")));
    // Clicks are decided on a later turn, so an empty list proves nothing until that turn has run.
    runPendingEvents();
    EXPECT_TRUE(opened.isEmpty());

    // A reset between the click and its turn voids it, and so does switching off.
    center.deliver(click(posted));
    // The click was genuine and current when delivered. The session is compared on the later turn,
    // by which time it has changed.
    notifications->reset();
    runPendingEvents();
    EXPECT_TRUE(opened.isEmpty()) << "a notification of an earlier session opens nothing";
    runTask(notifications->setEnabled(false));
    center.deliver(click(posted));
    runPendingEvents();
    EXPECT_TRUE(opened.isEmpty());
}

} // namespace
