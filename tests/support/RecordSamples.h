/*
 * Builds fixed chat records, the larger ones from the smaller: the message holds attachment() and
 * reaction(), the intent holds target(), fingerprint() and uploaded(). Identifiers agree across
 * records, so the conversation, the message, the draft and the intent all belong to spaces/AAA.
 * Each call builds a fresh object, so a test may change its own without touching another's.
 * reread() takes a record through toJson, canonical text, the parser and fromJson.
 */
#pragma once

#include "Chat/ChatAccount.h"
#include "Chat/ChatDraft.h"
#include "Chat/ChatMember.h"
#include "Chat/ChatMessage.h"
#include "Chat/ChatPerson.h"
#include "Chat/ComposeTarget.h"
#include "Chat/Conversation.h"
#include "Chat/MeetingLink.h"
#include "Chat/MessageAttachment.h"
#include "Chat/MessageReaction.h"
#include "Chat/ReactionParticipant.h"
#include "Chat/SearchFilter.h"
#include "Chat/SendIntent.h"
#include "Chat/UploadedAttachment.h"
#include "Platform/Json.h"

#include <QUuid>

// Records with every field set (and optionals present), for the JSON and equality tests.
namespace samples {

using namespace orvane;

inline ChatMember member() {
    return {"users/1", "Ann Lee", "ann@example.com", QUrl("https://lh3.example.com/a/photo.png"), "HUMAN"};
}

inline ChatAccount account() {
    return {"users/1", "ann@example.com", "Ann Lee", QUrl("https://lh3.example.com/a/photo.png")};
}

inline Conversation conversation() {
    Conversation conversation("spaces/AAA", "Design", Conversation::Kind::group, "Weekly review", Timestamp{757382400.125},
                              true, true, 3, false, QList<ChatMember>{member()});
    // This is 0.625 seconds before the time given to the constructor, so mixing up the two would
    // show.
    conversation.newestRootAt = Timestamp{757382399.5};
    return conversation;
}

inline MessageAttachment attachment() {
    return {"spaces/AAA/messages/m1/attachments/a1", "plan b.pdf", "application/pdf",
            QUrl("https://chat.example.com/download?id=1&x=%20"), "spaces/AAA/attachments/r1",
            QUrl("https://drive.example.com/file/d/1")};
}

inline MessageReaction reaction() {
    // This character lies outside the basic plane: two UTF-16 units in the QString and four bytes
    // in UTF-8.
    return {QString::fromUtf8("\U0001F44D"), 2, "spaces/AAA/messages/m1/reactions/r1"};
}

inline ReactionParticipant participant() { return {"spaces/AAA/messages/m1/reactions/r1", member()}; }

inline ChatMessage message() {
    // The .123456 fraction would change in a form that keeps only milliseconds, and the reread
    // message would then differ.
    ChatMessage message("spaces/AAA/messages/m1", "spaces/AAA", "spaces/AAA/threads/t1", "users/1", "Ann Lee",
                        "Hello <users/2>", Timestamp{757382400.123456}, Timestamp{757382460.5}, {attachment()},
                        {reaction()}, true, false, true, 4, true, ChatMessage::Delivery::ambiguous,
                        QUrl("https://lh3.example.com/a/photo.png"), "HUMAN");
    message.mentionsCaller = true;
    return message;
}

inline ComposeTarget target() { return {"users/1", "spaces/AAA", "spaces/AAA/threads/t1"}; }

inline ChatDraft draft() {
    return {target(), "Draft for <users/2>", QUrl::fromLocalFile("/home/ann/Staging/plan b.pdf"), Timestamp{757382401.75}};
}

inline UploadedAttachment uploaded() { return {"spaces/AAA/attachments/u1", "token-1"}; }

inline MeetingLink meeting() { return {"spaces/meet-1", QUrl("https://meet.example.com/abc-defg-hij")}; }

inline FileFingerprint fingerprint() {
    return {3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"};
}

inline SendIntent intent() {
    SendIntent intent(QUuid("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"), target(), "Hi <users/2>",
                      QUrl::fromLocalFile("/home/ann/Staging/plan.pdf"), fingerprint(), Timestamp{757382402.25},
                      uploaded(), SendIntent::State::confirmed);
    // A confirmed message and a failure text stand side by side here because the sample fills
    // fields and does not model one send.
    intent.confirmedMessageID = "spaces/AAA/messages/m2";
    intent.failure = "Google could not be reached.";
    return intent;
}

inline SearchFilter filter() {
    // The two times enclose the sample message's 757382400.123456.
    return {"plan", "spaces/AAA", "users/2", Timestamp{757000000.5}, Timestamp{758000000.25}, true, true};
}

inline ChatPerson person() {
    return {"users/2", "Bo Chen", "bo@example.com", QUrl("https://lh3.example.com/b/photo.png")};
}

// Writes `record` in the cache's canonical form and reads it back.
template <typename Record>
Record reread(const Record &record) {
    // A field that toJson leaves out shows only when the caller compares the result with `record`,
    // and only if its value differs from what fromJson puts there instead.
    return Record::fromJson(JsonReader::parse(canonicalJson(record.toJson())));
}

} // namespace samples
