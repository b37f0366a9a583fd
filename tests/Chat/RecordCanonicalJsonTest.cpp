/*
 * Compares two ways of producing canonical JSON for messages and conversations: writing a record
 * directly, and building its JSON object first and writing that. Each table row yields a record,
 * both results must match byte for byte, and the direct text is parsed back and compared with the
 * record where that is possible. Times that JSON cannot express must make both ways throw.
 */
#include "support/RecordSamples.h"

#include "Chat/CanonicalRecordJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace orvane;

namespace {

// One row: a label for the failure trace and an edit made in place on a fresh minimal message, so
// rows cannot affect one another.
struct Case {
    const char *name;
    std::function<void(ChatMessage &)> change;
    // Text that is not valid UTF-16 is written with replacement characters.
    bool readsBack = true;
};

ChatMessage bare() {
    return ChatMessage("spaces/A/messages/1", "spaces/A", std::nullopt, "users/1", "Ann", "hi", Timestamp{1}, std::nullopt,
                       {}, {}, false, false, false, 0, false, ChatMessage::Delivery::confirmed);
}

// Each case starts from a message with every optional absent, or from the sample with all set.
const QList<Case> kCases{
    {"every optional absent", [](ChatMessage &) {}},
    {"every field set", [](ChatMessage &m) { m = samples::message(); }},
    {"empty texts", [](ChatMessage &m) {
         m.id.clear();
         m.spaceID.clear();
         m.senderID.clear();
         // Null and empty QStrings are mixed here; Qt compares them as equal, so either must come
         // back equal to the original. The optional texts below are present but empty, which is
         // not the same as absent.
         m.senderName = QString();
         m.text = QString("");
         m.threadID = QString();
         m.senderType = QString("");
     }},
    {"thread reply with replies", [](ChatMessage &m) {
         m.threadID = "spaces/A/threads/t";
         m.isThreadReply = true;
         m.replyCount = 12;
     }},
    {"quotes, escapes and slashes", [](ChatMessage &m) {
         m.text = "> \"quoted\" reply\\n with \\/ and a path a/b/c and a tab\there\r\n\b\f";
         m.senderName = "O'Brien \"Bob\"";
     }},
    {"control characters", [](ChatMessage &m) { m.text = QString(QChar(0x1)) + QChar(0x1f) + QChar(0x7f) + QChar(0); }},
    {"unicode", [](ChatMessage &m) {
         m.text = QString::fromUtf8("caf\u00e9 cafe\u0301 \u65e5\u672c \U0001F44D\U0001F3FD \u2028\u2029 \uFEFF");
         m.senderName = QString::fromUtf8("\u00c5sa \u0416");
     }},
    {"lone surrogates", [](ChatMessage &m) {
         // The high and low halves are separated by a letter, so they form no pair. Each is
         // replaced on writing, and the text read back therefore differs from the original.
         m.text = QString(QChar(0xD83D)) + "a" + QChar(0xDC4D);
         m.senderName = QString(QChar(0xD83D));
     },
     false},
    {"deleted", [](ChatMessage &m) {
         m.isDeleted = true;
         m.text.clear();
     }},
    {"edited", [](ChatMessage &m) { m.updatedAt = Timestamp{2.5}; }},
    {"own, unsupported, mentions", [](ChatMessage &m) {
         m.isOwn = true;
         m.hasUnsupportedContent = true;
         m.mentionsCaller = false;
     }},
    {"sending", [](ChatMessage &m) { m.delivery = ChatMessage::Delivery::sending; }},
    {"failed", [](ChatMessage &m) { m.delivery = ChatMessage::Delivery::failed; }},
    {"ambiguous", [](ChatMessage &m) { m.delivery = ChatMessage::Delivery::ambiguous; }},
    {"attachments with and without links", [](ChatMessage &m) {
         m.attachments = {samples::attachment(),
                          {"a/2", "", "", std::nullopt, std::nullopt, std::nullopt},
                          {"a/3", "n\u00e4me \"3\".txt", "text/plain", QUrl("https://x.example.com/d?a=%2F&b=\u00e9"),
                           std::nullopt, std::nullopt},
                          {"a/4", "drive", "application/vnd.google-apps.document", std::nullopt, "media/4",
                           QUrl("https://drive.example.com/open?id=4#x")}};
     }},
    {"reactions", [](ChatMessage &m) {
         // Counts of zero and below are written as they are, and an own reaction name that is
         // present but empty must not turn into an absent one.
         m.reactions = {samples::reaction(), {"\u2764\ufe0f", 1, std::nullopt}, {"x", 0, ""}, {"y", -3, std::nullopt}};
     }},
    {"sender photo and type", [](ChatMessage &m) {
         m.senderPhotoURL = QUrl("https://lh3.example.com/a b/\u00e9?s=64");
         m.senderType = "BOT";
     }},
    {"times: negative, fractional, whole", [](ChatMessage &m) {
         m.createdAt = Timestamp{-63114076800.25};
         m.updatedAt = Timestamp{757382400};
     }},
    {"times: tiny and huge", [](ChatMessage &m) {
         m.createdAt = Timestamp{5e-324};
         m.updatedAt = Timestamp{1e300};
     }},
    {"times: past 2^53", [](ChatMessage &m) {
         // Above 2^53 = 9007199254740992 neighbouring doubles are 2 apart, so the second value is
         // the next one in magnitude that exists.
         m.createdAt = Timestamp{9007199254740992.0};
         m.updatedAt = Timestamp{-9007199254740994.0};
     }},
    {"times: a third", [](ChatMessage &m) {
         // One third has no finite decimal form, so the writer must give enough digits for the
         // same double to be read back.
         m.createdAt = Timestamp{1.0 / 3.0};
         m.updatedAt = Timestamp{757382400.123456789};
     }},
    {"extreme counts", [](ChatMessage &m) {
         // The largest qint64, 9223372036854775807, has no exact double; a count passed through a
         // double would become 9223372036854775808 and fail to read back.
         m.replyCount = std::numeric_limits<qint64>::max();
         m.reactions = {{"a", std::numeric_limits<qint64>::min(), std::nullopt}};
     }},
};

TEST(MessageCanonicalJson, WritesTheBytesOfTheCanonicalFormOfItsObject) {
    for (const Case &entry : kCases) {
        SCOPED_TRACE(entry.name);
        ChatMessage message = bare();
        entry.change(message);
        const QByteArray direct = canonicalJson(message);
        EXPECT_EQ(direct, canonicalJson(message.toJson()));
        // Equal bytes alone would not show a field that both ways leave out; reading back does.
        if (entry.readsBack) {
            EXPECT_EQ(ChatMessage::fromJson(JsonReader::parse(direct)), message);
        }
    }
}

TEST(MessageCanonicalJson, ATimeWithoutJsonFormIsRefusedAsByTheObjectWriter) {
    for (const double time : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        ChatMessage message = bare();
        message.updatedAt = Timestamp{time};
        EXPECT_THROW((void)canonicalJson(message), JsonError);
        // toJson() runs inside the assertion too, so the throw may come from building the object
        // or from writing it.
        EXPECT_THROW((void)canonicalJson(message.toJson()), JsonError);
    }
}

TEST(ConversationCanonicalJson, WritesTheBytesOfTheCanonicalFormOfItsObject) {
    const ChatMember bareMember{"users/9", "", std::nullopt, std::nullopt, std::nullopt};
    const ChatMember unicodeMember{"users/8", "\u00c5sa \"A\" \U0001F600", "a/b@example.com",
                                   QUrl("https://lh3.example.com/p q/\u00e9.png"), ""};
    Conversation full = samples::conversation();
    full.isAppConversation = true;
    full.avatarMembers = QList<ChatMember>{samples::member(), bareMember, unicodeMember};
    // An avatar list that is present but empty must stay apart from an absent one, which the first
    // two rows have.
    Conversation emptyAvatars = full;
    emptyAvatars.avatarMembers = QList<ChatMember>{};
    const QList<Conversation> table{
        Conversation("spaces/B", "", Conversation::Kind::direct, "", Timestamp{}, false, false, 0, std::nullopt,
                     std::nullopt),
        Conversation("spaces/C", "T\u00eftle / \"quoted\"\n", Conversation::Kind::space, "sub\ttitle",
                     Timestamp{-1.5}, true, false, -2, false, std::nullopt),
        full,
        emptyAvatars,
    };
    for (const Conversation &conversation : table) {
        SCOPED_TRACE(conversation.id.toStdString());
        const QByteArray direct = canonicalJson(conversation);
        EXPECT_EQ(direct, canonicalJson(conversation.toJson()));
        EXPECT_EQ(Conversation::fromJson(JsonReader::parse(direct)), conversation);
    }
}

} // namespace
