#include "Google/GoogleChatService.h"
#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeGoogleServer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

GoogleObject parse(const QByteArray &json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    EXPECT_TRUE(document.isObject()) << json.constData();
    return GoogleObject(document.object());
}

// Every real time lies after the Unix epoch; the creation time of a message without one must not.
const Timestamp kUnixEpoch = Timestamp::fromSecondsSince1970(0);

class GoogleMessageDecodingTest : public ::testing::Test {
protected:
    ChatMessage decode(const QByteArray &json) { return service.message(parse(json)); }

    QList<MessageAttachment> attachmentsOf(const QByteArray &json) { return decode(json).attachments; }

    FakeGoogleServer google;
    VirtualClock clock;
    GoogleChatService service{[]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, google.client(),
                              {}, google.endpoints(), clock};
};

} // namespace

TEST_F(GoogleMessageDecodingTest, IdentifiersTimesAndTextAsReceived) {
    const ChatMessage message = decode(R"({
        "name": "spaces/AAA/messages/M.1",
        "thread": {"name": "spaces/AAA/threads/T1"},
        "text": "Hi <users/123> and <users/all>, see  *this*\n",
        "fallbackText": "ignored",
        "createTime": "2024-05-01T10:20:30.5Z",
        "lastUpdateTime": "2024-05-01T10:25:00Z",
        "threadReply": true})");
    EXPECT_EQ(message.id, "spaces/AAA/messages/M.1");
    EXPECT_EQ(message.spaceID, "spaces/AAA");
    EXPECT_EQ(message.threadID, QStringLiteral("spaces/AAA/threads/T1"));
    EXPECT_EQ(message.text, "Hi <users/123> and <users/all>, see  *this*\n");
    EXPECT_EQ(message.createdAt, Timestamp::fromSecondsSince1970(1714558830.5));
    EXPECT_EQ(message.updatedAt, Timestamp::fromSecondsSince1970(1714559100));
    EXPECT_TRUE(message.isThreadReply);
    EXPECT_EQ(message.delivery, ChatMessage::Delivery::confirmed);
    EXPECT_EQ(message.replyCount, 0);
}

TEST_F(GoogleMessageDecodingTest, MissingMembersTakeTheirDefaults) {
    const ChatMessage empty = decode("{}");
    EXPECT_EQ(empty.id, "");
    EXPECT_EQ(empty.spaceID, "");
    EXPECT_EQ(empty.threadID, std::nullopt);
    EXPECT_EQ(empty.senderID, "");
    EXPECT_EQ(empty.senderName, "Unresolved participant ()");
    EXPECT_EQ(empty.senderType, std::nullopt);
    EXPECT_LT(empty.createdAt, kUnixEpoch);
    EXPECT_EQ(empty.updatedAt, std::nullopt);
    EXPECT_TRUE(empty.attachments.isEmpty());
    EXPECT_TRUE(empty.reactions.isEmpty());
    EXPECT_FALSE(empty.isOwn || empty.isDeleted || empty.hasUnsupportedContent || empty.isThreadReply);
    EXPECT_EQ(empty.mentionsCaller, false);
    EXPECT_TRUE(service.identities().isEmpty());

    const ChatMessage odd = decode(R"({"name": "spaces/AAA", "text": "", "fallbackText": "from a card",
                                       "createTime": "yesterday", "threadReply": "true", "thread": {"name": ""}})");
    EXPECT_EQ(odd.spaceID, "spaces/AAA");
    EXPECT_EQ(odd.text, "from a card");
    EXPECT_LT(odd.createdAt, kUnixEpoch);
    EXPECT_EQ(odd.threadID, std::nullopt);
    EXPECT_FALSE(odd.isThreadReply);
}

TEST_F(GoogleMessageDecodingTest, ADisplayNameIsRememberedForLaterMessages) {
    const ChatMessage first = decode(R"({"name": "spaces/A/messages/1",
        "sender": {"name": "users/1", "displayName": "Ana Lima", "type": "HUMAN"}})");
    const ChatMessage second = decode(R"({"name": "spaces/A/messages/2", "sender": {"name": "users/1"}})");
    EXPECT_EQ(first.senderName, "Ana Lima");
    EXPECT_EQ(second.senderName, "Ana Lima");
    EXPECT_EQ(second.senderType, QStringLiteral("HUMAN"));
    EXPECT_EQ(service.identities().value("users/1"),
              (ChatMember{"users/1", "Ana Lima", std::nullopt, std::nullopt, QStringLiteral("HUMAN")}));

    // A newer display name replaces the remembered one.
    EXPECT_EQ(decode(R"({"sender": {"name": "users/1", "displayName": "Ana L."}})").senderName, "Ana L.");
    EXPECT_EQ(service.identities().value("users/1").name, "Ana L.");
}

TEST_F(GoogleMessageDecodingTest, ChatAppsAndUnknownPeopleGetPlaceholders) {
    const ChatMessage bot = decode(R"({"sender": {"name": "users/900", "type": "BOT"}})");
    EXPECT_EQ(bot.senderName, "Chat app");
    EXPECT_EQ(bot.senderType, QStringLiteral("BOT"));
    EXPECT_EQ(service.identities().value("users/900"),
              (ChatMember{"users/900", "Chat app", std::nullopt, std::nullopt, QStringLiteral("BOT")}));

    // A named app keeps its name when a later message of it carries none.
    decode(R"({"sender": {"name": "users/901", "type": "BOT", "displayName": "Helper"}})");
    EXPECT_EQ(decode(R"({"sender": {"name": "users/901", "type": "BOT"}})").senderName, "Helper");

    const ChatMessage stranger = decode(R"({"sender": {"name": "users/2", "type": "HUMAN"}})");
    EXPECT_EQ(stranger.senderName, "Unresolved participant (users/2)");
    EXPECT_EQ(stranger.senderPhotoURL, std::nullopt);
    EXPECT_FALSE(service.identities().contains("users/2"));

    const ChatMessage blank = decode(R"({"sender": {"name": "users/3", "displayName": ""}})");
    EXPECT_EQ(blank.senderName, "");
    EXPECT_FALSE(service.identities().contains("users/3"));
}

TEST_F(GoogleMessageDecodingTest, WithoutASignedInUserNothingIsOwnOrMentionsTheCaller) {
    const ChatMessage message = decode(R"({"sender": {"name": "users/1"}, "annotations": [
        {"type": "USER_MENTION", "userMention": {"user": {"name": "users/all"}}}]})");
    EXPECT_FALSE(message.isOwn);
    EXPECT_EQ(message.mentionsCaller, false);
}

TEST_F(GoogleMessageDecodingTest, ReactionSummariesKeepOrderAndSkipCustomEmoji) {
    const ChatMessage message = decode(R"({"emojiReactionSummaries": [
        {"emoji": {"unicode": "👍"}, "reactionCount": 3},
        {"emoji": {"customEmoji": {"uid": "x"}}, "reactionCount": 9},
        {"emoji": {"unicode": "🎉"}, "reactionCount": "12"},
        {"emoji": {"unicode": "😀"}, "reactionCount": 2.9},
        {"emoji": {"unicode": "👍"}, "reactionCount": -1},
        "not an object"]})");
    const QList<MessageReaction> expected{{"👍", 3, std::nullopt},
                                          {"🎉", 12, std::nullopt},
                                          {"😀", 2, std::nullopt},
                                          {"👍", -1, std::nullopt}};
    EXPECT_EQ(message.reactions, expected);
}

TEST_F(GoogleMessageDecodingTest, DeletionAndUnsupportedContent) {
    EXPECT_FALSE(decode(R"({"deletionMetadata": {}})").isDeleted);
    EXPECT_TRUE(decode(R"({"deletionMetadata": {"deletionType": "CREATOR"}})").isDeleted);

    const struct {
        const char *json;
        bool unsupported;
    } cases[] = {
        {R"({"cardsV2": [{"cardId": "c"}]})", true},
        {R"({"cards": [{}]})", true},
        {R"({"actionResponse": {"type": "NEW_MESSAGE"}})", true},
        {R"({"accessoryWidgets": [{}]})", true},
        {R"({"attachedGifs": [{"uri": "https://example.com/g.gif"}]})", true},
        {R"({"attachedGifs": {"uri": "https://example.com/g.gif"}})", true},
        {R"({"quotedMessageMetadata": {"name": "spaces/A/messages/0"}})", true},
        {R"({"cardsV2": [], "cards": ["text"], "actionResponse": {}, "attachedGifs": [],
             "quotedMessageMetadata": {}, "accessoryWidgets": 1})", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decode(c.json).hasUnsupportedContent, c.unsupported) << c.json;
}

TEST_F(GoogleMessageDecodingTest, AttachmentsAndTheirDefaults) {
    const QList<MessageAttachment> attachments = attachmentsOf(R"({"name": "spaces/A/messages/1", "attachment": [
        {"name": "spaces/A/messages/1/attachments/a"},
        {"name": "n2", "contentName": "", "contentType": "image/png",
         "attachmentDataRef": {"resourceName": "media-1"}},
        {"name": "n3", "contentName": "Plan", "contentType": "application/vnd.google-apps.document",
         "driveDataRef": {"driveFileId": "1AbC_d-9"}},
        {"name": "n4", "driveDataRef": {"driveFileId": "not a valid id"}, "attachmentDataRef": {"resourceName": ""}},
        {"name": "n5", "driveDataRef": {"driveFileId": "../../../accounts/Logout?continue=x#"}},
        {"name": "n6", "driveDataRef": {"driveFileId": "a%2F..%2Fb"}}]})");
    ASSERT_EQ(attachments.size(), 6);
    EXPECT_EQ(attachments[0], (MessageAttachment{"spaces/A/messages/1/attachments/a", "Attachment",
                                                 "application/octet-stream", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(attachments[1], (MessageAttachment{"n2", "", "image/png", std::nullopt, QStringLiteral("media-1"),
                                                 std::nullopt}));
    EXPECT_EQ(attachments[2].driveURL, QUrl("https://drive.google.com/file/d/1AbC_d-9/view"));
    EXPECT_EQ(attachments[2].resourceName, std::nullopt);
    EXPECT_EQ(attachments[3].driveURL, std::nullopt);
    EXPECT_EQ(attachments[3].resourceName, std::nullopt);
    // An id that is not a plain Drive id gives no link at all.
    EXPECT_EQ(attachments[4].driveURL, std::nullopt);
    EXPECT_EQ(attachments[5].driveURL, std::nullopt);
}

TEST_F(GoogleMessageDecodingTest, DriveRichLinksBecomeAttachmentCards) {
    const QList<MessageAttachment> attachments = attachmentsOf(R"({"name": "spaces/A/messages/1",
        "attachment": [{"name": "att", "driveDataRef": {"driveFileId": "already"}}],
        "annotations": [
          {"type": "RICH_LINK", "richLinkMetadata": {"richLinkType": "DRIVE_FILE",
            "uri": "https://docs.google.com/document/d/doc1/edit",
            "driveLinkData": {"driveDataRef": {"driveFileId": "doc1"},
                              "mimeType": "application/vnd.google-apps.document"}}},
          {"type": "RICH_LINK", "richLinkMetadata": {"richLinkType": "DRIVE_FILE",
            "uri": "https://docs.google.com/document/d/doc1/edit#again",
            "driveLinkData": {"driveDataRef": {"driveFileId": "doc1"}}}},
          {"type": "RICH_LINK", "richLinkMetadata": {"richLinkType": "DRIVE_FILE",
            "uri": "https://drive.google.com/file/d/already/view",
            "driveLinkData": {"driveDataRef": {"driveFileId": "already"}}}},
          {"type": "RICH_LINK", "richLinkMetadata": {"richLinkType": "CHAT_SPACE",
            "uri": "https://docs.google.com/x", "driveLinkData": {"driveDataRef": {"driveFileId": "chat"}}}},
          {"type": "RICH_LINK", "richLinkMetadata": {"richLinkType": "DRIVE_FILE",
            "uri": "https://DOCS.GOOGLE.COM:443/spreadsheets/d/sheet1",
            "driveLinkData": {"driveDataRef": {"driveFileId": "sheet1"},
                              "mimeType": "application/vnd.google-apps.spreadsheet"}}},
          {"type": "RICH_LINK", "richLinkMetadata": {"richLinkType": "DRIVE_FILE",
            "uri": "https://slides.google.com/p", "driveLinkData": {"driveDataRef": {"driveFileId": "deck"},
                                                                    "mimeType": "application/vnd.google-apps.presentation"}}},
          {"type": "RICH_LINK", "richLinkMetadata": {"richLinkType": "DRIVE_FILE",
            "uri": "https://drive.google.com/file/d/pdf", "driveLinkData": {"driveDataRef": {"driveFileId": "pdf"},
                                                                             "mimeType": 7}}},
          {"type": "RICH_LINK", "richLinkMetadata": {"richLinkType": "DRIVE_FILE",
            "uri": "https://drive.google.com/x", "driveLinkData": {"driveDataRef": {"driveFileId": "a.b"}}}}
        ]})");
    QStringList summary;
    for (const MessageAttachment &attachment : attachments)
        summary.append(attachment.id + " | " + attachment.name + " | " + attachment.contentType + " | "
                       + attachment.driveURL.value_or(QUrl()).toString());
    EXPECT_EQ(summary, (QStringList{
                           "att | Attachment | application/octet-stream | https://drive.google.com/file/d/already/view",
                           "spaces/A/messages/1/drive/doc1 | Google Docs document | "
                           "application/vnd.google-apps.document | https://docs.google.com/document/d/doc1/edit",
                           "spaces/A/messages/1/drive/sheet1 | Google Sheets spreadsheet | "
                           "application/vnd.google-apps.spreadsheet | https://docs.google.com:443/spreadsheets/d/sheet1",
                           "spaces/A/messages/1/drive/deck | Google Slides presentation | "
                           "application/vnd.google-apps.presentation | https://slides.google.com/p",
                           "spaces/A/messages/1/drive/pdf | Google Drive file | application/octet-stream | "
                           "https://drive.google.com/file/d/pdf",
                       }))
        << summary.join('\n').toStdString();
    for (const MessageAttachment &attachment : attachments.mid(1)) {
        EXPECT_EQ(attachment.downloadURL, std::nullopt);
        EXPECT_EQ(attachment.resourceName, std::nullopt);
    }
}

TEST_F(GoogleMessageDecodingTest, RichLinksBeyondTheLimitsAreIgnored) {
    const auto driveLink = [](const QString &fileID) {
        return QStringLiteral(R"({"richLinkMetadata": {"richLinkType": "DRIVE_FILE", "uri": "https://drive.google.com/f",
                                 "driveLinkData": {"driveDataRef": {"driveFileId": "%1"}}}})")
            .arg(fileID);
    };
    QStringList annotations;
    for (int i = 0; i < 99; ++i)
        annotations.append(QStringLiteral(R"({"type": "USER_MENTION"})"));
    annotations.append(driveLink("hundredth"));
    annotations.append(driveLink("hundred-and-first"));
    const QByteArray many = QStringLiteral(R"({"name": "m", "annotations": [%1]})").arg(annotations.join(',')).toUtf8();
    const QList<MessageAttachment> kept = attachmentsOf(many);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].id, "m/drive/hundredth");

    const QString longest(256, u'x');
    const QByteArray lengths = QStringLiteral(R"({"name": "m", "annotations": [%1, %2]})")
                                   .arg(driveLink(longest), driveLink(longest + u'y'))
                                   .toUtf8();
    const QList<MessageAttachment> byLength = attachmentsOf(lengths);
    ASSERT_EQ(byLength.size(), 1);
    EXPECT_EQ(byLength[0].id, "m/drive/" + longest);
}

TEST_F(GoogleMessageDecodingTest, DriveLinkCheck) {
    const struct {
        const char *link;
        bool accepted;
    } cases[] = {
        {"https://drive.google.com/file/d/x/view", true},
        {"https://docs.google.com/document/d/x", true},
        {"https://sheets.google.com/x", true},
        {"https://slides.google.com/x", true},
        {"https://Drive.Google.COM/x", true},
        {"https://drive.google.com:443/x", true},
        {"HTTPS://drive.google.com/x", false},
        {"http://drive.google.com/x", false},
        {"https://user@drive.google.com/x", false},
        {"https://user:secret@drive.google.com/x", false},
        {"https://@drive.google.com/x", false},
        {"https://drive.google.com:8443/x", false},
        {"https://drive.google.com.example.com/x", false},
        {"https://example.com/drive.google.com", false},
        {"https:drive.google.com", false},
        {"https://drive.google.com/a b", false},
        {"", false},
    };
    for (const auto &c : cases) {
        const std::optional<QUrl> url = service.driveLinkURL(QString::fromUtf8(c.link));
        EXPECT_EQ(url.has_value(), c.accepted) << c.link;
    }
}

TEST_F(GoogleMessageDecodingTest, OwnMessagesAndMentionsOfTheSignedInUser) {
    runTask(service.account(CancelToken::none()));
    const QString own = service.ownID();
    ASSERT_FALSE(own.isEmpty());
    const auto mentioning = [](const QString &user) {
        return QStringLiteral(R"({"sender": {"name": "users/2"}, "annotations": [
            {"type": "USER_MENTION", "userMention": {"user": {"name": "%1"}}}]})")
            .arg(user)
            .toUtf8();
    };
    EXPECT_EQ(decode(mentioning(own)).mentionsCaller, true);
    EXPECT_EQ(decode(mentioning("users/all")).mentionsCaller, true);
    EXPECT_EQ(decode(mentioning("users/3")).mentionsCaller, false);
    EXPECT_EQ(decode(R"({"annotations": [{"type": "SLASH_COMMAND", "userMention": {"user": {"name": "users/all"}}},
                                          {"type": "USER_MENTION"}]})")
                  .mentionsCaller,
              false);

    const ChatMessage mine = decode(QStringLiteral(R"({"sender": {"name": "%1"}})").arg(own).toUtf8());
    EXPECT_TRUE(mine.isOwn);
    EXPECT_EQ(mine.senderName, "Test User");
    EXPECT_FALSE(decode(R"({"sender": {"name": "users/2"}})").isOwn);
}

TEST_F(GoogleMessageDecodingTest, ASenderKeepsWhatAProfileLookupAddedToTheirName) {
    decode(R"({"sender": {"name": "users/5", "displayName": "Ana"}})");
    google.addPerson(QJsonObject{
        {"resourceName", "people/5"},
        {"emailAddresses", QJsonArray{QJsonObject{{"value", "ana@example.com"}}}},
        {"photos", QJsonArray{QJsonObject{{"url", "https://lh3.googleusercontent.com/a"}}}}});
    runTask(service.profile(QStringLiteral("users/5"), service.identityEpoch(), CancelToken::none()));

    const ChatMessage later = decode(R"({"sender": {"name": "users/5"}})");
    EXPECT_EQ(later.senderName, "Ana");
    EXPECT_EQ(later.senderPhotoURL, QUrl("https://lh3.googleusercontent.com/a?sz=256"));

    const ChatMessage renamed = decode(R"({"sender": {"name": "users/5", "displayName": "Ana Lima", "type": "HUMAN"}})");
    EXPECT_EQ(renamed.senderName, "Ana Lima");
    EXPECT_EQ(renamed.senderPhotoURL, QUrl("https://lh3.googleusercontent.com/a?sz=256"));
    EXPECT_EQ(service.identities().value("users/5"),
              (ChatMember{"users/5", "Ana Lima", QStringLiteral("ana@example.com"),
                          QUrl("https://lh3.googleusercontent.com/a?sz=256"), QStringLiteral("HUMAN")}));
}
