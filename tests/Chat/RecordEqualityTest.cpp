/*
 * Checks that equality, and hashing where a record has it, depends on each listed field. A sample
 * record and a list of labelled one-field edits go to a shared checker, which applies each edit to
 * its own copy and expects a result unequal to the sample. Further tests cover what single edits
 * cannot show: the order of list elements, texts that differ only in Unicode composition, and the
 * collapse of equal records in a set. An edit must give a value different from the sample's, so
 * changing a sample can make a row here fail.
 */
#include "support/RecordSamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace orvane;

namespace {

// Pairs a field label, shown when a check fails, with the edit to apply.
template <typename Record>
using Changes = std::vector<std::pair<const char *, std::function<void(Record &)>>>;

// True when qHash(record, seed) compiles for the type. Types without it still go through the
// equality checks, with the hash checks left out at compile time.
template <typename Record>
constexpr bool kHashable = requires(const Record &record) { qHash(record, std::size_t(0)); };

// Every listed change of one field makes a different value (and, with a hash, a different hash);
// an unchanged copy stays equal and hashes alike.
template <typename Record>
void expectEveryFieldCounts(const Record &base, const Changes<Record> &changes) {
    const Record copy = base;
    EXPECT_EQ(copy, base);
    if constexpr (kHashable<Record>) {
        // Both sides use the same seed, since a hash depends on it and hashes under different
        // seeds cannot be compared.
        EXPECT_EQ(qHash(copy, 7), qHash(base, 7));
    }
    for (const auto &[field, change] : changes) {
        SCOPED_TRACE(field);
        // A new copy for each edit keeps edits from adding up; otherwise a field that equality
        // ignores could hide behind an earlier change.
        Record changed = base;
        change(changed);
        EXPECT_NE(changed, base);
        if constexpr (kHashable<Record>) {
            // Stricter than what a hash must promise, because unequal values may collide. It shows
            // that the field feeds the hash for these fixed values and this seed.
            EXPECT_NE(qHash(changed, 7), qHash(base, 7));
        }
    }
}

// "é" written precomposed and as "e" with a combining acute accent.
const QString kComposed = QString::fromUtf8("Ren\u00e9e");
// Six UTF-16 units against five in the composed form, so plain QString comparison sees two
// different texts.
const QString kDecomposed = QString::fromUtf8("Rene\u0301e");

} // namespace

TEST(RecordEquality, AccountsCompareEveryField) {
    // Setting another URL and removing it are separate rows: the first shows that the value is
    // compared, the second that presence is.
    expectEveryFieldCounts<ChatAccount>(samples::account(), {
        {"id", [](ChatAccount &a) { a.id = "users/2"; }},
        {"email", [](ChatAccount &a) { a.email = "other@example.com"; }},
        {"name", [](ChatAccount &a) { a.name = "Ann"; }},
        {"photoURL", [](ChatAccount &a) { a.photoURL = QUrl("https://lh3.example.com/other.png"); }},
        {"photoURL absent", [](ChatAccount &a) { a.photoURL.reset(); }},
    });
}

TEST(RecordEquality, ConversationsAndMembersCompareEveryField) {
    expectEveryFieldCounts<ChatMember>(samples::member(), {
        {"id", [](ChatMember &m) { m.id = "users/3"; }},
        {"name", [](ChatMember &m) { m.name = "Ann"; }},
        {"email", [](ChatMember &m) { m.email = "x@example.com"; }},
        {"email absent", [](ChatMember &m) { m.email.reset(); }},
        {"photoURL", [](ChatMember &m) { m.photoURL = QUrl("https://lh3.example.com/b.png"); }},
        {"type", [](ChatMember &m) { m.type = "BOT"; }},
        {"type absent", [](ChatMember &m) { m.type.reset(); }},
    });
    // The one-millisecond step shows that times are compared finer than whole seconds. The avatar
    // rows cover presence, length and the content of an element; editing element 0 needs a sample
    // whose avatar list is present and not empty.
    expectEveryFieldCounts<Conversation>(samples::conversation(), {
        {"id", [](Conversation &c) { c.id = "spaces/BBB"; }},
        {"title", [](Conversation &c) { c.title = "Design team"; }},
        {"kind", [](Conversation &c) { c.kind = Conversation::Kind::space; }},
        {"subtitle", [](Conversation &c) { c.subtitle = ""; }},
        {"lastActivity", [](Conversation &c) { c.lastActivity = c.lastActivity.addingSeconds(0.001); }},
        {"newestRootAt", [](Conversation &c) { c.newestRootAt.reset(); }},
        {"unread", [](Conversation &c) { c.unread = false; }},
        {"favorite", [](Conversation &c) { c.favorite = false; }},
        {"memberCount", [](Conversation &c) { c.memberCount = 4; }},
        {"isAppConversation absent", [](Conversation &c) { c.isAppConversation.reset(); }},
        {"isAppConversation true", [](Conversation &c) { c.isAppConversation = true; }},
        {"avatarMembers empty", [](Conversation &c) { c.avatarMembers = QList<ChatMember>{}; }},
        {"avatarMembers absent", [](Conversation &c) { c.avatarMembers.reset(); }},
        {"avatarMember changed", [](Conversation &c) { (*c.avatarMembers)[0].name = "Bo"; }},
        {"avatarMembers longer", [](Conversation &c) { c.avatarMembers->append(samples::member()); }},
    });
}

TEST(RecordEquality, MessagesCompareEveryField) {
    // The rows that edit element 0 need a sample with at least one attachment and one reaction.
    // They show that lists are compared by the content of their elements, not just by length. Both
    // false and absent must differ from the sample's mentionsCaller, which therefore has to be
    // true.
    expectEveryFieldCounts<ChatMessage>(samples::message(), {
        {"id", [](ChatMessage &m) { m.id = "spaces/AAA/messages/m9"; }},
        {"spaceID", [](ChatMessage &m) { m.spaceID = "spaces/BBB"; }},
        {"threadID", [](ChatMessage &m) { m.threadID.reset(); }},
        {"senderID", [](ChatMessage &m) { m.senderID = "users/2"; }},
        {"senderName", [](ChatMessage &m) { m.senderName = "You"; }},
        {"senderPhotoURL", [](ChatMessage &m) { m.senderPhotoURL.reset(); }},
        {"senderType", [](ChatMessage &m) { m.senderType = "BOT"; }},
        {"text", [](ChatMessage &m) { m.text = "Hello"; }},
        {"createdAt", [](ChatMessage &m) { m.createdAt = m.createdAt.addingSeconds(1); }},
        {"updatedAt", [](ChatMessage &m) { m.updatedAt.reset(); }},
        {"attachments", [](ChatMessage &m) { m.attachments.clear(); }},
        {"attachment name", [](ChatMessage &m) { m.attachments[0].name = "other.pdf"; }},
        {"reactions", [](ChatMessage &m) { m.reactions.clear(); }},
        {"reaction count", [](ChatMessage &m) { m.reactions[0].count = 3; }},
        {"isOwn", [](ChatMessage &m) { m.isOwn = false; }},
        {"isDeleted", [](ChatMessage &m) { m.isDeleted = true; }},
        {"hasUnsupportedContent", [](ChatMessage &m) { m.hasUnsupportedContent = false; }},
        {"replyCount", [](ChatMessage &m) { m.replyCount = 5; }},
        {"isThreadReply", [](ChatMessage &m) { m.isThreadReply = false; }},
        {"delivery", [](ChatMessage &m) { m.delivery = ChatMessage::Delivery::confirmed; }},
        {"mentionsCaller false", [](ChatMessage &m) { m.mentionsCaller = false; }},
        {"mentionsCaller absent", [](ChatMessage &m) { m.mentionsCaller.reset(); }},
    });

    ChatMessage twoReactions = samples::message();
    // A second, different reaction is needed before a swap can change anything; both lists then
    // hold the same elements in another order.
    twoReactions.reactions.append(MessageReaction{"ok", 1, std::nullopt});
    ChatMessage swapped = twoReactions;
    std::swap(swapped.reactions[0], swapped.reactions[1]);
    EXPECT_NE(swapped, twoReactions) << "the order of reactions counts";
}

TEST(RecordEquality, MessagePartsCompareEveryField) {
    expectEveryFieldCounts<MessageAttachment>(samples::attachment(), {
        {"id", [](MessageAttachment &a) { a.id = "a2"; }},
        {"name", [](MessageAttachment &a) { a.name = "plan.pdf"; }},
        {"contentType", [](MessageAttachment &a) { a.contentType = "application/octet-stream"; }},
        {"downloadURL", [](MessageAttachment &a) { a.downloadURL = QUrl("https://chat.example.com/download?id=2"); }},
        {"resourceName", [](MessageAttachment &a) { a.resourceName.reset(); }},
        {"driveURL", [](MessageAttachment &a) { a.driveURL.reset(); }},
    });
    expectEveryFieldCounts<MessageReaction>(samples::reaction(), {
        {"emoji", [](MessageReaction &r) { r.emoji = "ok"; }},
        {"count", [](MessageReaction &r) { r.count = 1; }},
        {"ownReactionName", [](MessageReaction &r) { r.ownReactionName.reset(); }},
    });
    // The user edit reaches into the nested record, so it fails if only the participant's own id
    // is compared.
    expectEveryFieldCounts<ReactionParticipant>(samples::participant(), {
        {"id", [](ReactionParticipant &p) { p.id = "spaces/AAA/messages/m1/reactions/r2"; }},
        {"user", [](ReactionParticipant &p) { p.user.email.reset(); }},
    });
}

TEST(RecordEquality, ComposeRecordsAndFiltersCompareEveryField) {
    expectEveryFieldCounts<ComposeTarget>(samples::target(), {
        {"accountID", [](ComposeTarget &t) { t.accountID = "users/2"; }},
        {"spaceID", [](ComposeTarget &t) { t.spaceID = "spaces/BBB"; }},
        {"threadID absent", [](ComposeTarget &t) { t.threadID.reset(); }},
        {"threadID empty", [](ComposeTarget &t) { t.threadID = ""; }},
    });
    expectEveryFieldCounts<UploadedAttachment>(samples::uploaded(), {
        {"resourceName", [](UploadedAttachment &u) { u.resourceName = "spaces/AAA/attachments/u2"; }},
        {"attachmentUploadToken", [](UploadedAttachment &u) { u.attachmentUploadToken.reset(); }},
    });
    expectEveryFieldCounts<SearchFilter>(samples::filter(), {
        {"text", [](SearchFilter &f) { f.text = "plans"; }},
        {"spaceID", [](SearchFilter &f) { f.spaceID.reset(); }},
        {"senderID", [](SearchFilter &f) { f.senderID = "users/3"; }},
        {"after", [](SearchFilter &f) { f.after.reset(); }},
        {"before", [](SearchFilter &f) { f.before = Timestamp{1}; }},
        {"hasAttachment", [](SearchFilter &f) { f.hasAttachment = false; }},
        {"hasLink", [](SearchFilter &f) { f.hasLink = false; }},
    });
    expectEveryFieldCounts<ChatPerson>(samples::person(), {
        {"id", [](ChatPerson &p) { p.id = "users/3"; }},
        {"name", [](ChatPerson &p) { p.name = "Bo"; }},
        {"email", [](ChatPerson &p) { p.email.reset(); }},
        {"photoURL", [](ChatPerson &p) { p.photoURL.reset(); }},
    });
    // Two absent bounds must count as equal and hash alike, although there is no time in them to
    // compare.
    SearchFilter noBounds = samples::filter();
    noBounds.after.reset();
    SearchFilter alsoNoBounds = noBounds;
    EXPECT_EQ(noBounds, alsoNoBounds);
    EXPECT_EQ(qHash(noBounds), qHash(alsoNoBounds));
}

TEST(RecordEquality, CanonicallyEquivalentTextsAreEqualAndHashAlike) {
    ChatMessage composed = samples::message();
    composed.senderName = kComposed;
    composed.threadID = kComposed;
    // The nested reaction gets the same treatment, so the comparison has to go down into list
    // elements as well.
    composed.reactions[0].ownReactionName = kComposed;
    ChatMessage decomposed = composed;
    decomposed.senderName = kDecomposed;
    decomposed.threadID = kDecomposed;
    decomposed.reactions[0].ownReactionName = kDecomposed;
    // Stops the test if the two spellings were the same code units, as the checks below would then
    // prove nothing.
    ASSERT_NE(composed.senderName, decomposed.senderName) << "the code units differ";
    EXPECT_EQ(composed, decomposed);
    // Equal values with different hashes could be kept as separate entries by QSet and QHash.
    EXPECT_EQ(qHash(composed), qHash(decomposed));

    const ChatPerson a{"users/2", kComposed, kComposed, std::nullopt};
    const ChatPerson b{"users/2", kDecomposed, kDecomposed, std::nullopt};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // The extra parentheses keep the preprocessor from splitting the braced lists at their commas.
    EXPECT_EQ((ChatAccount{"users/1", "", kComposed, std::nullopt}), (ChatAccount{"users/1", "", kDecomposed, std::nullopt}));
    EXPECT_EQ((SearchFilter{kComposed, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false}),
              (SearchFilter{kDecomposed, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, false}));
}

TEST(RecordEquality, EqualRecordsCollapseInSets) {
    Conversation unread = samples::conversation();
    Conversation read = unread;
    read.unread = false;
    // Three values go in, two of them equal; the third differs only in its unread flag, which
    // leaves two entries.
    const QSet<Conversation> conversations{unread, samples::conversation(), read};
    EXPECT_EQ(conversations.size(), 2);
}
