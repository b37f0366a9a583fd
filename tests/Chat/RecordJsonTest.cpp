/*
 * Pins the stored JSON form of the chat records: key names, exact bytes, and which input is
 * refused when read. Sample records are written with toJson(), turned into canonical bytes, and
 * read back through JsonReader and fromJson(). For refusals, a complete sample object has one key
 * removed or replaced, or a literal is parsed, and the path named by the resulting error is
 * compared. Other tests keep absent, empty and false values apart, check that times survive
 * exactly, and pin the texts of enumerations and the identifiers derived from canonical bytes.
 */
#include "support/RecordSamples.h"

#include "Platform/Crypto.h"

#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvane;

namespace {

// QJsonObject returns its keys in sorted order, so the expected lists have to be alphabetical as
// well.
QStringList sortedKeys(const QJsonObject &object) { return object.keys(); }

// Defers parsing and reading to the call, so that the error arises where it can be caught. The
// closure holds only the pointer; the text must outlive it, which string literals do.
template <typename Record>
std::function<void()> reading(const char *json) {
    return [json] { (void)Record::fromJson(JsonReader::parse(json)); };
}

// The key path named when `complete` is read with `key` set to `value`, or without `key`.
template <typename Record>
QString pathWith(QJsonObject complete, const char *key, const QJsonValue &value) {
    // Adds the key or replaces its value. The object is taken by value, so the caller's sample
    // stays complete for the next case.
    complete.insert(key, value);
    return jsonErrorOf([&] { (void)Record::fromJson(JsonReader(complete)); }).path();
}
template <typename Record>
QString pathWithout(QJsonObject complete, const char *key) {
    complete.remove(key);
    return jsonErrorOf([&] { (void)Record::fromJson(JsonReader(complete)); }).path();
}

} // namespace

TEST(RecordJson, EveryRecordRoundTripsThroughTheCanonicalForm) {
    // Both sides come from separate calls to the sample function, so this also needs each call to
    // give equal records.
    EXPECT_EQ(samples::reread(samples::account()), samples::account());
    EXPECT_EQ(samples::reread(samples::member()), samples::member());
    EXPECT_EQ(samples::reread(samples::conversation()), samples::conversation());
    EXPECT_EQ(samples::reread(samples::attachment()), samples::attachment());
    EXPECT_EQ(samples::reread(samples::reaction()), samples::reaction());
    EXPECT_EQ(samples::reread(samples::participant()), samples::participant());
    EXPECT_EQ(samples::reread(samples::message()), samples::message());
    EXPECT_EQ(samples::reread(samples::target()), samples::target());
    EXPECT_EQ(samples::reread(samples::uploaded()), samples::uploaded());
    EXPECT_EQ(samples::reread(samples::filter()), samples::filter());
    EXPECT_EQ(samples::reread(samples::person()), samples::person());

    // With every optional absent.
    EXPECT_EQ(samples::reread(ChatAccount{"users/1", "", "", std::nullopt}), (ChatAccount{"users/1", "", "", std::nullopt}));
    const ChatMember bare{"users/9", "", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(samples::reread(bare), bare);
    const Conversation plain("spaces/B", "", Conversation::Kind::direct, "", Timestamp{}, false, false, 0, std::nullopt,
                             std::nullopt);
    EXPECT_EQ(samples::reread(plain), plain);
    ChatMessage local("local-1", "spaces/B", std::nullopt, "users/1", "You", "", Timestamp{1}, std::nullopt, {}, {},
                      true, false, false, 0, false, ChatMessage::Delivery::sending);
    EXPECT_EQ(samples::reread(local), local);
    EXPECT_EQ(samples::reread(SearchFilter{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false}),
              (SearchFilter{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false}));

    // Records without equality come back with the same canonical text.
    for (const QJsonObject &written : {samples::draft().toJson(), samples::meeting().toJson(), samples::intent().toJson()}) {
        const QByteArray text = canonicalJson(written);
        // The keys tell the record types apart: among these three, "state" occurs only in a send
        // intent and "uri" only in a meeting link, which leaves the draft. A further record type
        // in the loop needs a branch of its own.
        const QJsonObject reread = written.contains("state")   ? SendIntent::fromJson(JsonReader::parse(text)).toJson()
                                   : written.contains("uri")   ? MeetingLink::fromJson(JsonReader::parse(text)).toJson()
                                                               : ChatDraft::fromJson(JsonReader::parse(text)).toJson();
        // Comparing texts is enough to find a field lost or altered in reading, because both come
        // from the same canonical writer.
        EXPECT_EQ(canonicalJson(reread), text);
    }
}

TEST(RecordJson, KeysAreTheFieldNames) {
    // Each sample must have its optional fields set, because absent ones are not written and their
    // keys would be missing. The lists are compared whole, so a new, renamed or dropped key fails
    // here until its row is changed.
    const struct {
        QJsonObject written;
        QStringList keys;
    } cases[] = {
        {samples::account().toJson(), {"email", "id", "name", "photoURL"}},
        {samples::member().toJson(), {"email", "id", "name", "photoURL", "type"}},
        {samples::conversation().toJson(),
         {"avatarMembers", "favorite", "id", "isAppConversation", "kind", "lastActivity", "memberCount", "newestRootAt",
          "subtitle", "title", "unread"}},
        {samples::attachment().toJson(), {"contentType", "downloadURL", "driveURL", "id", "name", "resourceName"}},
        {samples::reaction().toJson(), {"count", "emoji", "ownReactionName"}},
        {samples::participant().toJson(), {"id", "user"}},
        {samples::message().toJson(),
         {"attachments", "createdAt", "delivery", "hasUnsupportedContent", "id", "isDeleted", "isOwn", "isThreadReply",
          "mentionsCaller", "reactions", "replyCount", "senderID", "senderName", "senderPhotoURL", "senderType",
          "spaceID", "text", "threadID", "updatedAt"}},
        {samples::target().toJson(), {"accountID", "spaceID", "threadID"}},
        {samples::draft().toJson(), {"fileURL", "target", "text", "updatedAt"}},
        {samples::uploaded().toJson(), {"attachmentUploadToken", "resourceName"}},
        {samples::meeting().toJson(), {"name", "uri"}},
        {samples::intent().toJson(),
         {"confirmedMessageID", "createdAt", "failure", "fileFingerprint", "fileURL", "id", "state", "target", "text",
          "uploadedAttachment"}},
        {samples::filter().toJson(), {"after", "before", "hasAttachment", "hasLink", "senderID", "spaceID", "text"}},
        {samples::person().toJson(), {"email", "id", "name", "photoURL"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sortedKeys(c.written), c.keys);
}

TEST(RecordJson, CanonicalBytesAreTheStoredFormat) {
    // The pinned form has sorted keys, no spaces between tokens, and slashes written as \/. The
    // absent email and photo leave no key at all, not a null.
    EXPECT_EQ(canonicalJson(ChatMember{"users/1", "Ann", std::nullopt, std::nullopt, "HUMAN"}.toJson()),
              R"({"id":"users\/1","name":"Ann","type":"HUMAN"})");

    // isAppConversation is absent and leaves no key, while the empty avatar list is written as [].
    // The large negative time appears as a plain whole number, without exponent or fraction.
    Conversation conversation("spaces/AAA", "Design", Conversation::Kind::space, "", Timestamp{-63114076800}, false,
                              true, 12, std::nullopt, QList<ChatMember>{});
    EXPECT_EQ(canonicalJson(conversation.toJson()),
              R"({"avatarMembers":[],"favorite":true,"id":"spaces\/AAA","kind":"space","lastActivity":-63114076800,)"
              R"("memberCount":12,"subtitle":"","title":"Design","unread":false})");

    ChatMessage message("spaces/AAA/messages/m1", "spaces/AAA", std::nullopt, "users/1", "Ann", "Hi <users/all>",
                        Timestamp{757382400.5}, std::nullopt, {}, {MessageReaction{"ok", 1, std::nullopt}}, false,
                        false, false, 0, false, ChatMessage::Delivery::confirmed);
    // Set after construction because the constructor does not take it. The value false is written,
    // whereas the absent thread, photo, type and update time leave no key.
    message.mentionsCaller = false;
    EXPECT_EQ(canonicalJson(message.toJson()),
              R"({"attachments":[],"createdAt":757382400.5,"delivery":"confirmed","hasUnsupportedContent":false,)"
              R"("id":"spaces\/AAA\/messages\/m1","isDeleted":false,"isOwn":false,"isThreadReply":false,)"
              R"("mentionsCaller":false,"reactions":[{"count":1,"emoji":"ok"}],"replyCount":0,"senderID":"users\/1",)"
              R"("senderName":"Ann","spaceID":"spaces\/AAA","text":"Hi <users\/all>"})");

    // The id is given in lower case with braces and is written in upper case without them. The
    // whole time 10 is written without a fraction, and the nested target omits its absent thread
    // id.
    SendIntent intent(QUuid("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"), {"users/1", "spaces/AAA", std::nullopt}, "Hi",
                      std::nullopt, std::nullopt, Timestamp{10}, std::nullopt, SendIntent::State::prepared);
    EXPECT_EQ(canonicalJson(intent.toJson()),
              R"({"createdAt":10,"id":"6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B","state":"prepared",)"
              R"("target":{"accountID":"users\/1","spaceID":"spaces\/AAA"},"text":"Hi"})");
}

TEST(RecordJson, ComposeTargetIdentifierIsTheBase64OfItsCanonicalText) {
    // An absent thread id and an empty one give different texts and so different identifiers. The
    // first text has 48 bytes and encodes to 64 characters without padding; the empty thread id
    // makes it 62 bytes, which gives 84 characters ending in one =. Any change to the canonical
    // bytes changes these identifiers.
    const struct {
        ComposeTarget target;
        QByteArray canonical;
        QString identifier;
    } cases[] = {
        {{"users/1", "spaces/AAA", std::nullopt},
         R"({"accountID":"users\/1","spaceID":"spaces\/AAA"})",
         "eyJhY2NvdW50SUQiOiJ1c2Vyc1wvMSIsInNwYWNlSUQiOiJzcGFjZXNcL0FBQSJ9"},
        {{"users/1", "spaces/AAA", ""},
         R"({"accountID":"users\/1","spaceID":"spaces\/AAA","threadID":""})",
         "eyJhY2NvdW50SUQiOiJ1c2Vyc1wvMSIsInNwYWNlSUQiOiJzcGFjZXNcL0FBQSIsInRocmVhZElEIjoiIn0="},
        {{"users/1", "spaces/AAA", "spaces/AAA/threads/t1"},
         R"({"accountID":"users\/1","spaceID":"spaces\/AAA","threadID":"spaces\/AAA\/threads\/t1"})",
         "eyJhY2NvdW50SUQiOiJ1c2Vyc1wvMSIsInNwYWNlSUQiOiJzcGFjZXNcL0FBQSIsInRocmVhZElEIjoic3BhY2VzXC9BQUFcL3RocmVhZHNcL3QxIn0="},
    };
    for (const auto &c : cases) {
        const QByteArray canonical = canonicalJson(c.target.toJson());
        EXPECT_EQ(canonical, c.canonical);
        EXPECT_EQ(crypto::base64(canonical), c.identifier);
    }
    EXPECT_NE(crypto::base64(canonicalJson(ComposeTarget{"users/2", "spaces/AAA", std::nullopt}.toJson())),
              cases[0].identifier)
        << "targets that differ only in the account have different identifiers";
}

TEST(RecordJson, ComposeTargetKeyJoinsItsFields) {
    EXPECT_EQ((ComposeTarget{"users/1", "spaces/AAA", "spaces/AAA/threads/t1"}.key()),
              "users/1|spaces/AAA|spaces/AAA/threads/t1");
    // An absent thread id still leaves its separator, so the key ends in a bar.
    EXPECT_EQ((ComposeTarget{"users/1", "spaces/AAA", std::nullopt}.key()), "users/1|spaces/AAA|");
}

TEST(RecordJson, StrictReadingNamesTheOffendingKey) {
    // Missing keys, wrong types and unusable URLs are all reported by path. An empty photoURL is
    // refused rather than read as absent. Keys inside a nested record are joined with a dot: a
    // user without a name gives "user.name", but a missing user gives just "user".
    const struct {
        std::function<void()> read;
        const char *path;
    } cases[] = {
        {reading<ChatAccount>(R"({"id":"users/1","name":"A"})"), "email"},
        {reading<ChatAccount>(R"({"id":"users/1","email":"a@b.c","name":"A","photoURL":"http://exa mple.com"})"), "photoURL"},
        {reading<ChatAccount>(R"({"id":"users/1","email":"a@b.c","name":"A","photoURL":""})"), "photoURL"},
        {reading<ChatMember>(R"({"id":"users/1","name":7})"), "name"},
        {reading<MessageAttachment>(R"({"id":"a","name":"n"})"), "contentType"},
        {reading<MessageReaction>(R"({"emoji":"x"})"), "count"},
        {reading<ReactionParticipant>(R"({"id":"r","user":{"id":"users/1"}})"), "user.name"},
        {reading<ReactionParticipant>(R"({"id":"r"})"), "user"},
        {reading<ComposeTarget>(R"({"accountID":"users/1"})"), "spaceID"},
        {reading<ChatDraft>(R"({"target":{"accountID":"users/1"},"text":"","updatedAt":0})"), "target.spaceID"},
        {reading<UploadedAttachment>(R"({"attachmentUploadToken":"t"})"), "resourceName"},
        {reading<MeetingLink>(R"({"name":"spaces/m"})"), "uri"},
        {reading<SearchFilter>(R"({"text":"","hasAttachment":false})"), "hasLink"},
        {reading<ChatPerson>(R"({"id":"users/2"})"), "name"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(jsonErrorOf(c.read).path(), QString::fromLatin1(c.path));
}

TEST(RecordJson, ConversationsAndMessagesNeedEveryRequiredKey) {
    const QJsonObject conversation = samples::conversation().toJson();
    // The optional newestRootAt, isAppConversation and avatarMembers are not listed, since reading
    // succeeds without them.
    for (const char *key : {"id", "title", "kind", "subtitle", "lastActivity", "unread", "favorite", "memberCount"})
        EXPECT_EQ(pathWithout<Conversation>(conversation, key), key);
    // Values are not converted: the number 1 is no bool, "false" is no bool, a date text is no
    // time, and 1.5 is no count. Enumeration texts must match in case, so "Direct" fails where
    // "direct" is read. A fault inside a list adds the index, as in avatarMembers[0].name.
    const struct {
        const char *key;
        QJsonValue value;
        const char *path;
    } conversationCases[] = {
        {"kind", "DIRECT_MESSAGE", "kind"},
        {"kind", "Direct", "kind"},
        {"unread", 1, "unread"},
        {"lastActivity", "2024-05-01T12:00:00Z", "lastActivity"},
        {"memberCount", 1.5, "memberCount"},
        {"isAppConversation", "false", "isAppConversation"},
        {"avatarMembers", QJsonArray{QJsonObject{{"id", "users/1"}}}, "avatarMembers[0].name"},
    };
    for (const auto &c : conversationCases)
        EXPECT_EQ(pathWith<Conversation>(conversation, c.key, c.value), c.path);

    const QJsonObject message = samples::message().toJson();
    // The thread, sender photo, sender type, update time and mention flag are optional and
    // therefore not in this list.
    for (const char *key : {"id", "spaceID", "senderID", "senderName", "text", "createdAt", "attachments", "reactions",
                            "isOwn", "isDeleted", "hasUnsupportedContent", "replyCount", "isThreadReply", "delivery"})
        EXPECT_EQ(pathWithout<ChatMessage>(message, key), key);
    EXPECT_EQ(pathWith<ChatMessage>(message, "delivery", "delivered"), "delivery");
    EXPECT_EQ(pathWith<ChatMessage>(message, "reactions", QJsonArray{QJsonObject{{"emoji", "x"}, {"count", "2"}}}),
              "reactions[0].count");
    EXPECT_EQ(pathWith<ChatMessage>(message, "attachments", QJsonArray{"a.pdf"}), "attachments[0]");
}

TEST(RecordJson, AbsentEmptyAndFalseStayApart) {
    // A null newestRootAt counts as absent, and the unknown key "extra" is ignored, so text
    // holding additional keys can still be read.
    const JsonReader withNull = JsonReader::parse(
        R"({"id":"spaces/A","title":"","kind":"direct","subtitle":"","lastActivity":0,"newestRootAt":null,)"
        R"("unread":false,"favorite":false,"memberCount":1,"isAppConversation":false,"avatarMembers":[],"extra":1})");
    const Conversation conversation = Conversation::fromJson(withNull);
    EXPECT_EQ(conversation.newestRootAt, std::nullopt);
    EXPECT_EQ(conversation.isAppConversation, std::optional<bool>(false));
    EXPECT_EQ(conversation.avatarMembers, std::optional<QList<ChatMember>>(QList<ChatMember>{}));
    EXPECT_EQ(conversation.kind, Conversation::Kind::direct);

    QJsonObject message = samples::message().toJson();
    message.insert("mentionsCaller", false);
    EXPECT_EQ(ChatMessage::fromJson(JsonReader(message)).mentionsCaller, std::optional<bool>(false));
    message.remove("mentionsCaller");
    EXPECT_EQ(ChatMessage::fromJson(JsonReader(message)).mentionsCaller, std::nullopt);

    const QJsonObject member = ChatMember{"users/1", "A", std::nullopt, std::nullopt, std::nullopt}.toJson();
    EXPECT_FALSE(member.contains("email"));
    EXPECT_FALSE(member.contains("photoURL"));
    // An empty email is written as an empty string, which keeps it apart from the absent one
    // above.
    EXPECT_EQ((ChatMember{"users/1", "A", "", std::nullopt, std::nullopt}.toJson().value("email")), QJsonValue(""));

    // The time bounds are not in the text and have to come back absent, not as time zero.
    const SearchFilter filter = SearchFilter::fromJson(JsonReader::parse(R"({"text":"x","hasAttachment":true,"hasLink":false})"));
    EXPECT_EQ(filter.after, std::nullopt);
    EXPECT_EQ(filter.before, std::nullopt);
}

TEST(RecordJson, DatesRoundTripExactly) {
    // The values cover the far past, a fraction before 2001, zero, and decimals with no exact
    // binary form. At 978307200 neighbouring doubles lie about 0.00000012 apart, so the extra
    // microsecond makes a different double that coarse rounding would lose.
    for (const double seconds : {-63114076800.0, -0.25, 0.0, 757382400.123456789, 1.0 / 3.0, 978307200.000001}) {
        SCOPED_TRACE(seconds);
        ChatMessage message = samples::message();
        message.createdAt = Timestamp{seconds};
        message.updatedAt = Timestamp{seconds};
        const ChatMessage back = samples::reread(message);
        EXPECT_EQ(back.createdAt.secondsSince2001, seconds);
        EXPECT_EQ(back.updatedAt, message.updatedAt);
    }
    Conversation distant = samples::conversation();
    distant.lastActivity = Timestamp{-63114076800};
    // Times count seconds from 2001, so an earlier moment is a negative number in the JSON.
    EXPECT_LT(distant.toJson().value("lastActivity").toDouble(), 0);
    EXPECT_EQ(samples::reread(distant), distant);
}

TEST(RecordJson, SendIntentsKeepTheirIdAndProgress) {
    // The constructor takes neither a confirmed message id nor a failure text, so both start
    // absent.
    const SendIntent fresh(QUuid::createUuid(), samples::target(), "Hi", std::nullopt, std::nullopt, Timestamp{5},
                           std::nullopt, SendIntent::State::failed);
    EXPECT_EQ(fresh.confirmedMessageID, std::nullopt);
    EXPECT_EQ(fresh.failure, std::nullopt);

    const QString upper = samples::intent().toJson().value("id").toString();
    EXPECT_EQ(upper, "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    const SendIntent back = samples::reread(samples::intent());
    EXPECT_EQ(back.id(), samples::intent().id());
    EXPECT_EQ(back.target(), samples::target());
    EXPECT_EQ(back.fileFingerprint(), samples::fingerprint());
    EXPECT_EQ(back.uploadedAttachment, samples::uploaded());
    EXPECT_EQ(back.state, SendIntent::State::confirmed);
    EXPECT_EQ(back.confirmedMessageID, "spaces/AAA/messages/m2");
    EXPECT_EQ(back.failure, "Google could not be reached.");

    QJsonObject lower = fresh.toJson();
    // Stored text has the id in upper case, but reading accepts lower case too and gives the same
    // id.
    lower.insert("id", lower.value("id").toString().toLower());
    EXPECT_EQ(SendIntent::fromJson(JsonReader(lower)).id(), fresh.id());

    const QJsonObject written = fresh.toJson();
    EXPECT_EQ(SendIntent::fromJson(JsonReader(written)).fileFingerprint(), std::nullopt);
    EXPECT_EQ(pathWithout<SendIntent>(written, "createdAt"), "createdAt");
    EXPECT_EQ(pathWith<SendIntent>(written, "state", "sent"), "state");
    EXPECT_EQ(pathWith<SendIntent>(written, "id", "not-a-uuid"), "id");
    // An optional record that is present must be complete: a fingerprint with a size but no sha256
    // is refused, and so is an empty uploadedAttachment object.
    EXPECT_EQ(pathWith<SendIntent>(written, "fileFingerprint", QJsonObject{{"size", 3}}), "fileFingerprint.sha256");
    EXPECT_EQ(pathWith<SendIntent>(written, "uploadedAttachment", QJsonObject{}), "uploadedAttachment.resourceName");

    QJsonObject ambiguous = written;
    ambiguous.insert("state", "ambiguous");
    EXPECT_EQ(SendIntent::fromJson(JsonReader(ambiguous)).state, SendIntent::State::ambiguous);
}

TEST(RecordJson, EnumerationTextsAreExact) {
    EXPECT_EQ(Conversation::kindFromText("group"), Conversation::Kind::group);
    // An unknown text is reported by returning nullopt; naming the key in an error is left to the
    // code that reads the record.
    EXPECT_EQ(Conversation::kindFromText("Group"), std::nullopt);
    EXPECT_EQ(ChatMessage::deliveryFromText("sending"), ChatMessage::Delivery::sending);
    EXPECT_EQ(ChatMessage::deliveryFromText("SENDING"), std::nullopt);
    // A round trip alone would pass if a state's text were renamed on both sides, so one text is
    // also pinned below.
    for (const SendIntent::State state : {SendIntent::State::prepared, SendIntent::State::uploading,
                                          SendIntent::State::posting, SendIntent::State::confirmed,
                                          SendIntent::State::failed, SendIntent::State::ambiguous})
        EXPECT_EQ(SendIntent::stateFromText(SendIntent::stateText(state)), state);
    EXPECT_EQ(SendIntent::stateText(SendIntent::State::uploading), "uploading");
    EXPECT_EQ(SendIntent::stateFromText(""), std::nullopt);
}

TEST(RecordJson, FreshRecordsLeaveLateFieldsAbsent) {
    // Neither constructor takes the late field, newestRootAt here and mentionsCaller below, so a
    // new record starts without it.
    const Conversation conversation("spaces/A", "A", Conversation::Kind::space, "", Timestamp{}, false, false, 0,
                                    std::nullopt, std::nullopt);
    EXPECT_EQ(conversation.newestRootAt, std::nullopt);
    const ChatMessage message("m", "spaces/A", std::nullopt, "users/1", "A", "", Timestamp{}, std::nullopt, {}, {},
                              false, false, false, 0, false, ChatMessage::Delivery::confirmed);
    EXPECT_EQ(message.mentionsCaller, std::nullopt);
    EXPECT_FALSE(message.toJson().contains("mentionsCaller"));
}
