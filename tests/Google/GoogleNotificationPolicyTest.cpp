/*
 * Checks the decision whether an incoming message may raise an alert, along with the name checks
 * and setting texts beside it. The tests start from a baseline that does alert: a message ten
 * seconds old, an unread live context and unmuted settings. Each then changes a little of that
 * baseline, so a refusal can be traced to what was changed. The time is passed in as kNow, which
 * keeps the age checks independent of the real clock.
 */
#include "Google/GoogleNotificationPolicy.h"

#include <gtest/gtest.h>

#include <QString>

using namespace orvane;

namespace {

using Kind = Conversation::Kind;

const Timestamp kNow{757382400};

// The ten-second age sits well inside the accepted window, so tests that are not about age cannot
// fail because of it. Sender, message id and space are all filled in because clearing any one of
// them blocks the alert.
ChatMessage incoming(bool threadReply = false) {
    ChatMessage message;
    message.id = "spaces/A/messages/m1";
    message.spaceID = "spaces/A";
    message.senderID = "users/2";
    message.createdAt = kNow.addingSeconds(-10);
    message.isThreadReply = threadReply;
    return message;
}

// Sets the three fields an alert depends on and leaves mentionsCaller, followsThread and bootstrap
// at their defaults. isRead is set to false explicitly, since an absent read state follows a
// stricter rule than a known unread one.
GoogleNotificationContext liveUnread() {
    GoogleNotificationContext context;
    context.enabled = true;
    context.verifiedLiveEvent = true;
    context.isRead = false;
    return context;
}

GoogleNotificationSettings unmuted(const QString &level) { return {level, "UNMUTED"}; }

} // namespace

TEST(GoogleNotificationPolicy, LevelAndKindTable) {
    // An empty optional means the fact is not known. The table shows that unknown does not count
    // as yes: under ALL, a thread reply in a space alerts when follows is true but not when it is
    // empty.
    struct Case {
        QString level;
        Kind kind;
        bool threadReply;
        std::optional<bool> mentions;
        std::optional<bool> follows;
        bool expected;
    };
    // ALL covers direct and group chats, but a space's thread reply also needs a followed thread.
    // MAIN_CONVERSATIONS alerts for top-level group messages, and for group replies once the user
    // is mentioned or follows the thread. FOR_YOU needs a mention, or a followed thread if the
    // message is a reply; following does nothing for a top-level message. Under both of these
    // levels direct chats stay silent even with a mention. Unknown levels, including a lower-case
    // "all", never alert in these rows.
    const Case cases[] = {
        {"ALL", Kind::direct, false, {}, {}, true},
        {"ALL", Kind::direct, true, {}, {}, true},
        {"ALL", Kind::group, false, {}, {}, true},
        {"ALL", Kind::space, true, {}, {}, false},
        {"ALL", Kind::space, true, {}, true, true},
        {"MAIN_CONVERSATIONS", Kind::group, false, {}, {}, true},
        {"MAIN_CONVERSATIONS", Kind::group, true, false, false, false},
        {"MAIN_CONVERSATIONS", Kind::group, true, true, {}, true},
        {"MAIN_CONVERSATIONS", Kind::group, true, {}, true, true},
        {"MAIN_CONVERSATIONS", Kind::direct, false, true, {}, false},
        {"FOR_YOU", Kind::space, false, {}, {}, false},
        {"FOR_YOU", Kind::space, false, {}, true, false},
        {"FOR_YOU", Kind::space, false, true, {}, true},
        {"FOR_YOU", Kind::space, true, {}, true, true},
        {"FOR_YOU", Kind::direct, true, true, true, false},
        {"OFF", Kind::group, false, true, true, false},
        {"NOTIFICATION_SETTING_UNSPECIFIED", Kind::direct, false, true, true, false},
        {"all", Kind::direct, false, true, true, false},
        {"", Kind::group, false, true, true, false},
    };
    for (const Case &c : cases) {
        GoogleNotificationContext context = liveUnread();
        // Both facts come from the row, so the read state, the live flag and the enabled flag stay
        // the same throughout the table.
        context.mentionsCaller = c.mentions;
        context.followsThread = c.follows;
        EXPECT_EQ(GoogleNotificationPolicy::shouldNotify(incoming(c.threadReply), c.kind, unmuted(c.level), context, kNow),
                  c.expected)
            << c.level.toStdString() << " kind " << int(c.kind) << " reply " << c.threadReply;
    }
}

// Everything else here favours an alert, so the mute text alone decides. Only the exact text
// "UNMUTED" lets one through: the lower-case spelling is refused just like "MUTED", and missing
// settings count as a refusal rather than as a default.
TEST(GoogleNotificationPolicy, MuteMustBeUnmuted) {
    for (const QString mute : {"MUTED", "MUTE_SETTING_UNSPECIFIED", "", "unmuted"}) {
        EXPECT_FALSE(GoogleNotificationPolicy::shouldNotify(incoming(), Kind::direct, GoogleNotificationSettings{"ALL", mute},
                                                            liveUnread(), kNow))
            << mute.toStdString();
    }
    EXPECT_FALSE(GoogleNotificationPolicy::shouldNotify(incoming(), Kind::direct, std::nullopt, liveUnread(), kNow));
}

TEST(GoogleNotificationPolicy, AgeWindowIncludesBothEnds) {
    const struct {
        double age;
        // The window runs from 0 to 120 seconds inclusive. Half a second past the end is too old,
        // and an age of -1 is a message dated one second after kNow, which is refused too.
        bool expected;
    } cases[] = {{0, true}, {120, true}, {120.5, false}, {-1, false}};
    for (const auto &c : cases) {
        ChatMessage message = incoming();
        message.createdAt = kNow.addingSeconds(-c.age);
        EXPECT_EQ(GoogleNotificationPolicy::shouldNotify(message, Kind::direct, unmuted("ALL"), liveUnread(), kNow),
                  c.expected)
            << c.age;
    }
}

TEST(GoogleNotificationPolicy, ContextAndMessageStateBlockAlerts) {
    const auto settings = unmuted("ALL");
    // Applies one change to a fresh alerting context, so every refusal below has a single cause
    // and no change leaks into the next check.
    auto with = [](auto change) {
        GoogleNotificationContext context = liveUnread();
        change(context);
        return context;
    };
    EXPECT_FALSE(GoogleNotificationPolicy::shouldNotify(incoming(), Kind::direct, settings,
                                                        with([](auto &c) { c.isRead = true; }), kNow));
    EXPECT_FALSE(GoogleNotificationPolicy::shouldNotify(incoming(), Kind::direct, settings,
                                                        with([](auto &c) { c.enabled = false; }), kNow));
    EXPECT_FALSE(GoogleNotificationPolicy::shouldNotify(incoming(), Kind::direct, settings,
                                                        with([](auto &c) { c.verifiedLiveEvent = false; }), kNow));
    EXPECT_FALSE(GoogleNotificationPolicy::shouldNotify(incoming(), Kind::direct, settings,
                                                        with([](auto &c) { c.bootstrap = true; }), kNow));

    // Without a read state, only a reply that mentions the user may alert.
    const auto noReadState = [&](bool reply, std::optional<bool> mentions) {
        GoogleNotificationContext context = liveUnread();
        context.isRead.reset();
        context.mentionsCaller = mentions;
        return GoogleNotificationPolicy::shouldNotify(incoming(reply), Kind::direct, settings, context, kNow);
    };
    EXPECT_TRUE(noReadState(true, true));
    // A mention is not enough on a top-level message, and the next two lines show that a reply
    // needs a mention known to be true.
    EXPECT_FALSE(noReadState(false, true));
    EXPECT_FALSE(noReadState(true, false));
    EXPECT_FALSE(noReadState(true, std::nullopt));

    auto alerts = [&](auto change) {
        ChatMessage message = incoming();
        change(message);
        return GoogleNotificationPolicy::shouldNotify(message, Kind::direct, settings, liveUnread(), kNow);
    };
    // The unchanged message has to alert first; without this control the refusals that follow
    // would prove nothing.
    EXPECT_TRUE(alerts([](ChatMessage &) {}));
    EXPECT_FALSE(alerts([](ChatMessage &m) { m.isOwn = true; }));
    EXPECT_FALSE(alerts([](ChatMessage &m) { m.isDeleted = true; }));
    // Both delivery states stand for a send whose outcome is not settled, and neither may alert.
    EXPECT_FALSE(alerts([](ChatMessage &m) { m.delivery = ChatMessage::Delivery::sending; }));
    EXPECT_FALSE(alerts([](ChatMessage &m) { m.delivery = ChatMessage::Delivery::ambiguous; }));
    EXPECT_FALSE(alerts([](ChatMessage &m) { m.senderID.clear(); }));
    EXPECT_FALSE(alerts([](ChatMessage &m) { m.id.clear(); }));
    EXPECT_FALSE(alerts([](ChatMessage &m) { m.spaceID.clear(); }));
}

TEST(GoogleNotificationPolicy, MessageNames) {
    // A name matches only if it has exactly the form space, "messages", one id, and if the space
    // part equals the given space letter for letter. An extra segment, another collection, a
    // trailing slash on the space or a change of case each break the match.
    const struct {
        QString message;
        QString space;
        bool expected;
    } cases[] = {
        {"spaces/A/messages/B", "spaces/A", true},
        {"spaces/A/messages/B", "spaces/C", false},
        {"spaces/A/messages/B/x", "spaces/A", false},
        {"spaces/A/threads/B", "spaces/A", false},
        {"spaces/A/messages/..", "spaces/A", false},
        {"spaces/A/messages/B?x", "spaces/A", false},
        {"spaces//messages/B", "spaces/", false},
        {"spaces/A/messages/B", "spaces/A/", false},
        {"Spaces/A/messages/B", "spaces/A", false},
        {"spaces/a/messages/B", "spaces/A", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GoogleNotificationPolicy::isMessageName(c.message, c.space), c.expected)
            << c.message.toStdString() << " in " << c.space.toStdString();
    }
}

TEST(GoogleNotificationPolicy, SafeIdentifiers) {
    // Percent escapes and letters outside ASCII are accepted as they stand.
    for (const QString &good : {QString("abc"), QString("a.b"), QString("a%20b"), QString::fromUtf8("caf\u00e9")})
        EXPECT_TRUE(GoogleNotificationPolicy::isSafeIdentifier(good)) << good.toStdString();
    // Refused are dot segments, the URL delimiters # and ?, the backslash, and blanks or control
    // characters. The Unicode rows extend that to a C1 control (U+0085), a zero-width space
    // (U+200B), a line separator (U+2028) and a no-break space (U+00A0).
    const QString bad[] = {"", ".", "..", "a#b", "a?b", "a\\b", "a b", "a\tb", QString::fromUtf8("a\u0085b"),
                           QString::fromUtf8("a\u200Bb"), QString::fromUtf8("a\u2028b"), QString::fromUtf8("a\u00A0b"),
                           "a\rb"};
    for (const QString &segment : bad)
        EXPECT_FALSE(GoogleNotificationPolicy::isSafeIdentifier(segment)) << segment.toStdString();
}

// Parsing neither folds case nor trims: "for_you" and "MUTED " with its trailing space give no
// value instead of a near match.
TEST(GoogleNotificationSettings, LevelAndMuteTextsAreExact) {
    using Settings = GoogleNotificationSettings;
    EXPECT_EQ(Settings::levelFromText("MAIN_CONVERSATIONS"), Settings::Level::mainConversations);
    EXPECT_EQ(Settings::levelFromText("FOR_YOU"), Settings::Level::forYou);
    EXPECT_EQ(Settings::levelFromText("for_you"), std::nullopt);
    EXPECT_EQ(Settings::levelText(Settings::Level::unspecified), "NOTIFICATION_SETTING_UNSPECIFIED");
    EXPECT_EQ(Settings::muteFromText("MUTED"), Settings::Mute::muted);
    EXPECT_EQ(Settings::muteFromText("MUTED "), std::nullopt);
    EXPECT_EQ(Settings::muteText(Settings::Mute::unmuted), "UNMUTED");
}
