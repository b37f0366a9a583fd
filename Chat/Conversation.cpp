/*
 * Converts conversations to and from JSON and compares and hashes them by their whole content. One
 * list of kind texts serves writing, reading and hashing. Equality and hash cover the same fields,
 * so a field added to the record has to be added to both, and to both JSON directions.
 */
#include "Chat/Conversation.h"

#include "Chat/RecordFields.h"
#include "Chat/RecordHasher.h"
#include "Platform/CodeUnits.h"
#include "Platform/Text.h"

namespace orvane {

namespace {
// The order must follow the enumerators of Kind, because kindText uses the enumerator's value as
// the index: Kind::group is 1 and gives "group". Saved JSON holds these texts.
const QStringList kKindTexts{QStringLiteral("direct"), QStringLiteral("group"), QStringLiteral("space")};

// Records copied from one list into another share their texts: those are equal without a call.
bool sameText(const QString &a, const QString &b) {
    return text::sameCodeUnits(a, b) || text::canonicallyEqual(a, b);
}
}

// The initializers follow the order in which the members are declared, which is the order they run
// in, not the order of the parameters.
Conversation::Conversation(QString id, QString title, Kind kind, QString subtitle, Timestamp lastActivity,
                           bool unread, bool favorite, qint64 memberCount, std::optional<bool> isAppConversation,
                           std::optional<QList<ChatMember>> avatarMembers)
    : id(std::move(id)), title(std::move(title)), subtitle(std::move(subtitle)), lastActivity(lastActivity),
      memberCount(memberCount), avatarMembers(std::move(avatarMembers)), kind(kind), unread(unread),
      favorite(favorite), isAppConversation(isAppConversation) {}

QString Conversation::kindText(Kind kind) { return kKindTexts.at(static_cast<int>(kind)); }

std::optional<Conversation::Kind> Conversation::kindFromText(const QString &text) {
    return fields::caseNamed<Kind>(kKindTexts, text);
}

QJsonObject Conversation::toJson() const {
    // The call for lastActivity is qualified because the member toJson hides the namespace's
    // function of that name.
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("kind"), kindText(kind)},
                       {QStringLiteral("subtitle"), subtitle},
                       {QStringLiteral("lastActivity"), orvane::toJson(lastActivity)},
                       {QStringLiteral("unread"), unread},
                       {QStringLiteral("favorite"), favorite},
                       {QStringLiteral("memberCount"), memberCount}};
    insertOptional(object, QStringLiteral("newestRootAt"), newestRootAt);
    insertOptional(object, QStringLiteral("isAppConversation"), isAppConversation);
    // An absent list leaves the key out while an empty one is still written, which keeps the two
    // values apart.
    if (avatarMembers)
        object.insert(QStringLiteral("avatarMembers"), fields::jsonArray(*avatarMembers));
    return object;
}

Conversation Conversation::fromJson(const JsonReader &reader) {
    // Dereferencing the kind relies on enumeration() yielding one of kKindTexts, the list
    // kindFromText searches too.
    Conversation conversation(
        reader.string(QStringLiteral("id")), reader.string(QStringLiteral("title")),
        *kindFromText(reader.enumeration(QStringLiteral("kind"), kKindTexts)), reader.string(QStringLiteral("subtitle")),
        reader.timestamp(QStringLiteral("lastActivity")), reader.boolean(QStringLiteral("unread")),
        reader.boolean(QStringLiteral("favorite")), reader.integer(QStringLiteral("memberCount")),
        reader.optionalBoolean(QStringLiteral("isAppConversation")),
        reader.optionalList<ChatMember>(QStringLiteral("avatarMembers"), &ChatMember::fromJson));
    // The constructor does not take this field; without this line it would be lost on every round
    // trip through JSON.
    conversation.newestRootAt = reader.optionalTimestamp(QStringLiteral("newestRootAt"));
    return conversation;
}

// This compares content, not identity: two copies with one id differ as soon as one is marked
// unread. To find the same conversation again, compare the ids.
bool operator==(const Conversation &a, const Conversation &b) {
    return sameText(a.id, b.id) && sameText(a.title, b.title) && a.kind == b.kind
        && sameText(a.subtitle, b.subtitle) && a.lastActivity == b.lastActivity
        && a.newestRootAt == b.newestRootAt && a.unread == b.unread && a.favorite == b.favorite
        && a.memberCount == b.memberCount && a.isAppConversation == b.isAppConversation
        && a.avatarMembers == b.avatarMembers;
}

// Changes with activity and read state too, so a set holding an older copy will generally not find
// the refreshed conversation.
std::size_t qHash(const Conversation &conversation, std::size_t seed) {
    return RecordHasher(seed)
        .add(conversation.id)
        .add(conversation.title)
        .add(Conversation::kindText(conversation.kind))
        .add(conversation.subtitle)
        .add(conversation.lastActivity)
        .add(conversation.newestRootAt)
        .add(conversation.unread)
        .add(conversation.favorite)
        .add(conversation.memberCount)
        .add(conversation.isAppConversation)
        .add(conversation.avatarMembers)
        .result();
}

} // namespace orvane
