/*
 * Answers chat calls from sample data held in memory. Messages live in two places: m_fixture,
 * which makes its messages on demand and has changed copies laid over it from
 * m_changedFixtureMessages, and m_history, to which sent messages are appended. One position
 * covers both, the fixture first and m_history after it. Lookups in m_history go through two
 * indexes built on first use, so an append must be followed by indexAppendedMessage(). The
 * conversation list is shared with callers, and read marks that arrive meanwhile wait in
 * m_readWhileLent until spaces() or a later markRead() writes them.
 */
#include "Demo/DemoChatService.h"

#include "Chat/ChatError.h"
#include "Demo/DecimalInteger.h"
#include "Chat/GooglePeopleValidation.h"
#include "Chat/SHA256Digest.h"
#include "Platform/Crypto.h"
#include "Platform/Text.h"
#include "Platform/Uuid.h"

#include <QLocale>

#include <algorithm>
#include <array>

namespace orvane {

namespace {

const QString kDemoAccountID = QStringLiteral("demo-account");
const QString kDemoAccountName = QStringLiteral("You");
const QString kEmailDomain = QStringLiteral("@example.com");
constexpr qint64 kReactionPageSize = 25;

// Holds pointers to UTF-16 literals, which lets the table below be constexpr; the strings are made
// where they are used.
struct DemoPerson {
    const char16_t *id;
    const char16_t *name;
    const char16_t *localPart;
};

// The order matters: studioMessages() and welcomeMessage() pick their senders by index.
constexpr std::array<DemoPerson, 3> kPeople{{
    {u"users/rowan", u"Rowan Hale", u"rowan"},
    {u"users/ezra", u"Ezra Ashby", u"ezra"},
    {u"users/marit", u"Marit Okafor", u"marit"},
}};

// Eight given names and eight family names pair into 64 different reactors before a full name
// repeats. reactionParticipants() has the 8 written into its arithmetic, so both lists must keep
// this length.
constexpr std::array<const char16_t *, 8> kReactorGivenNames{u"Rowan", u"Ezra", u"Marit", u"Lior",
                                                             u"Ashby", u"Dara", u"Wren", u"Tamsin"};
constexpr std::array<const char16_t *, 8> kReactorFamilyNames{u"Hale", u"Ashby", u"Okafor", u"Lund",
                                                              u"Varga", u"Brandt", u"Moreau", u"Faber"};

// The NFC form, skipping the normaliser for text that cannot change: nothing below U+0300
// composes or reorders, and ids are almost always ASCII.
QString canonical(const QString &text) {
    // One character at or above U+0300 sends the whole text through the normaliser. Surrogates lie
    // above that bound too, so most emoji take this path, while plain ids come back as they are.
    for (const QChar character : text) {
        if (character.unicode() >= 0x300)
            return text::nfc(text);
    }
    return text;
}

// Equal strings are settled without normalising. Otherwise two spellings of one text match, such
// as U+00E9 and an "e" followed by U+0301; upper and lower case stay different.
bool sameText(const QString &a, const QString &b) { return a == b || canonical(a) == canonical(b); }

// Case folded under the user's locale, in canonical form.
QString folded(const QString &text) { return canonical(QLocale().toLower(text)); }

// An empty query is found nowhere, as with the system's own "contains" for text.
bool containsFolded(const QString &text, const QString &foldedQuery) {
    // Only the text is folded here. The caller folds the query once, before going through many
    // messages, and an unfolded query could miss its matches.
    return !foldedQuery.isEmpty() && folded(text).contains(foldedQuery);
}

// Gives one spelling for one id. send() relies on it to find a message that the same intent has
// already posted.
QString uuidText(const QUuid &uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

// Fills in what the sample messages have in common, such as no attachments and a confirmed
// delivery, so the tables below state only what differs.
ChatMessage fixtureMessage(QString id, QString spaceID, QString threadID, QString senderID, QString senderName,
                           QString text, Timestamp createdAt, bool isOwn, bool isThreadReply, qint64 replyCount,
                           QList<MessageReaction> reactions = {}) {
    return ChatMessage(std::move(id), std::move(spaceID), std::move(threadID), std::move(senderID),
                       std::move(senderName), std::move(text), createdAt, std::nullopt, {}, std::move(reactions),
                       isOwn, false, false, replyCount, isThreadReply, ChatMessage::Delivery::confirmed);
}

// The studio must stay first: the default constructor gives a welcome message to each conversation
// from index 1 on, and the studio has its own messages instead. The entries run from the latest
// activity to the oldest.
QList<Conversation> defaultSpaces(Timestamp now) {
    const auto conversation = [now](const char16_t *id, const char16_t *title, Conversation::Kind kind,
                                    const QString &subtitle, double secondsAgo, bool unread, bool favorite,
                                    qint64 memberCount) {
        // Times are counted back from the moment the service is made, so the samples look equally
        // recent whenever it starts.
        return Conversation(QString::fromUtf16(id), QString::fromUtf16(title), kind, subtitle,
                            now.addingSeconds(-secondsAgo), unread, favorite, memberCount, std::nullopt,
                            std::nullopt);
    };
    using Kind = Conversation::Kind;
    return {
        conversation(u"spaces/studio", u"Design studio", Kind::space, QStringLiteral("A little room for good ideas."),
                     0, true, true, 6),
        conversation(u"spaces/rowan", u"Rowan Hale", Kind::direct,
                     QStringLiteral("The small details make the difference."), 180, true, true, 2),
        conversation(u"spaces/product", u"Product team", Kind::space,
                     QStringLiteral("Decisions, details, and what\u2019s next."), 600, false, false, 12),
        conversation(u"spaces/ezra", u"Ezra Ashby", Kind::direct,
                     QStringLiteral("Thanks! I\u2019ll take a look this afternoon."), 1800, false, false, 2),
        conversation(u"spaces/marit", u"Marit Okafor", Kind::direct,
                     QStringLiteral("See you at the review tomorrow."), 3600, false, false, 2),
        conversation(u"spaces/launch", u"Launch notes", Kind::space, QStringLiteral("A home for the next chapter."),
                     7200, false, false, 8),
        conversation(u"spaces/watercooler", u"The watercooler", Kind::space,
                     QStringLiteral("Everything in between."), 10000, false, false, 18),
    };
}

QList<ChatMessage> studioMessages(Timestamp now) {
    const QString space = QStringLiteral("spaces/studio");
    // A null sender stands for the demo account and also marks the message as the user's own. The
    // suffix and the thread are short forms: "reply1" and "2" become
    // "spaces/studio/messages/reply1" and "spaces/studio/threads/2".
    const auto message = [&](const char16_t *suffix, const char16_t *thread, const DemoPerson *sender,
                             const QString &text, double secondsAgo, bool isThreadReply, qint64 replyCount,
                             QList<MessageReaction> reactions = {}) {
        return fixtureMessage(space + QStringLiteral("/messages/") + QString::fromUtf16(suffix), space,
                              space + QStringLiteral("/threads/") + QString::fromUtf16(thread),
                              sender ? QString::fromUtf16(sender->id) : kDemoAccountID,
                              sender ? QString::fromUtf16(sender->name) : kDemoAccountName, text,
                              now.addingSeconds(-secondsAgo), sender == nullptr, isThreadReply, replyCount,
                              std::move(reactions));
    };
    const DemoPerson *rowan = &kPeople[0];
    const DemoPerson *ezra = &kPeople[1];
    const DemoPerson *marit = &kPeople[2];
    const DemoPerson *you = nullptr;
    // The list need not be in time order: the two replies stand last, though their ages of 3700
    // and 3500 seconds put them between messages 2 and 3, and spaceIndex() sorts them in. The
    // reply count of 2 on message 2 is written by hand and has to match the replies that share its
    // thread.
    return {
        message(u"1", u"1", rowan,
                QStringLiteral("Morning, everyone! \u2600\uFE0F\nI\u2019ve pulled together the latest direction for "
                               "the workspace. The goal is simple: a quieter place to do our best work."),
                4200, false, 0, {{QStringLiteral("\U0001F64C"), 3, std::nullopt}}),
        message(u"2", u"2", ezra,
                QStringLiteral("Love this direction. Especially the way conversations have a little more room to "
                               "breathe.\n\nCould we give the thread view the same treatment?"),
                3900, false, 2),
        message(u"3", u"3", you,
                QStringLiteral("Absolutely. I\u2019m refining the keyboard flow too \u2014 switching conversations "
                               "should feel effortless."),
                3000, false, 0),
        message(u"4", u"4", marit,
                QStringLiteral("A few things for our next review:\n\u2022 Keep the familiar desktop shortcuts\n"
                               "\u2022 Make saved drafts feel dependable\n\u2022 Be clear about what\u2019s synced "
                               "and what\u2019s local"),
                1800, false, 0),
        message(u"5", u"5", rowan,
                QStringLiteral("That\u2019s exactly it. Less friction, more conversation.\nThanks for sweating the "
                               "details, everyone."),
                240, false, 0,
                {{QStringLiteral("\U0001F49A"), 2, std::nullopt}, {QStringLiteral("\U0001F44D"), 4, std::nullopt}}),
        message(u"reply1", u"2", rowan,
                QStringLiteral("Yes \u2014 same spacing, with the original message always in view."), 3700, true, 0),
        message(u"reply2", u"2", you, QStringLiteral("On it. I\u2019ll bring a version to the review."), 3500, true,
                0),
    };
}

// The first message of every conversation but the studio. Direct conversations show it under
// their own title, as if the other person had written it.
ChatMessage welcomeMessage(const Conversation &conversation) {
    const DemoPerson &rowan = kPeople[0];
    return fixtureMessage(conversation.id + QStringLiteral("/messages/welcome"), conversation.id,
                          conversation.id + QStringLiteral("/threads/welcome"), QString::fromUtf16(rowan.id),
                          conversation.kind == Conversation::Kind::direct ? conversation.title
                                                                          : QString::fromUtf16(rowan.name),
                          conversation.subtitle
                              + QStringLiteral("\n\nThis is a demo conversation. Try writing a message, opening a "
                                               "thread, or searching for a detail."),
                          conversation.lastActivity, false, false, 0);
}

// Made in one place, so that workspaceAccount() and the account each instance holds agree.
ChatAccount makeDemoAccount() {
    return {kDemoAccountID, QStringLiteral("you") + kEmailDomain, kDemoAccountName, std::nullopt};
}

ChatError reactionPageUnavailable() {
    return ChatError::invalidInput(QStringLiteral("This reaction page is no longer available."));
}

ChatError meetingsUnsupported() {
    return ChatError::unsupported(
        QStringLiteral("Connect a Google account to create a real Meet link. Demo mode does not create meetings."));
}

// The user's own reaction at `at` taken back; a reaction nobody holds any more goes.
void withdrawOwnReaction(QList<MessageReaction> &reactions, qsizetype at) {
    reactions[at].count -= 1;
    reactions[at].ownReactionName.reset();
    // A count of 1 has dropped to 0 and the entry goes; a count of 3 stays as 2 without an own
    // name. Entries behind a removed one move up, so the index is not to be used after this.
    reactions.removeIf([](const MessageReaction &reaction) { return reaction.count == 0; });
}

} // namespace

ChatAccount DemoChatService::workspaceAccount() {
    return makeDemoAccount();
}

DemoChatService::DemoChatService(Clock &clock) : m_clock(clock), m_demoAccount(makeDemoAccount()) {
    // The clock is read once, so that conversations and messages are dated from the same moment.
    const Timestamp created = now();
    m_spaces = defaultSpaces(created);
    m_history = studioMessages(created);
    for (qsizetype i = 1; i < m_spaces.size(); ++i)
        m_history.append(welcomeMessage(m_spaces.at(i)));
}

// Takes conversations and messages as they are given; no samples are added.
DemoChatService::DemoChatService(QList<Conversation> spaces, QList<ChatMessage> history, Clock &clock)
    : m_clock(clock), m_demoAccount(makeDemoAccount()), m_spaces(std::move(spaces)), m_history(std::move(history)) {}

// Here m_history starts out empty and receives only what is sent later. The given messages stay in
// m_fixture, which is never written to.
DemoChatService::DemoChatService(QList<Conversation> spaces, QAScaleHistory fixtureMessages, Clock &clock)
    : m_clock(clock), m_demoAccount(makeDemoAccount()), m_spaces(std::move(spaces)),
      m_fixture(std::move(fixtureMessages)) {}

QList<ChatMessage> DemoChatService::history() const {
    // Without a fixture the stored list is handed out as it is, sharing its records. With one,
    // every fixture message has to be made, so the cost grows with the size of the fixture.
    if (m_fixture.size() == 0)
        return m_history;
    QList<ChatMessage> all = fixtureMessagesAsChanged({0, m_fixture.size()});
    all.append(m_history);
    return all;
}

// Makes the messages of one stretch and lays the changed copies over them. Changes are keyed by
// their position in the whole fixture: for a range starting at 100, a change at 120 replaces
// element 20. Going through the changes instead of the range keeps this cheap while few messages
// have been changed.
QList<ChatMessage> DemoChatService::fixtureMessagesAsChanged(QAScaleHistory::Range range) const {
    QList<ChatMessage> messages = m_fixture.mid(range.start, range.count);
    for (auto changed = m_changedFixtureMessages.cbegin(); changed != m_changedFixtureMessages.cend(); ++changed) {
        if (changed.key() >= range.start && changed.key() < range.start + range.count)
            messages[changed.key() - range.start] = changed.value();
    }
    return messages;
}

QList<ChatMessage> DemoChatService::fixtureMessagesAt(const QList<qsizetype> &positions) const {
    QList<ChatMessage> messages;
    messages.reserve(positions.size());
    for (const qsizetype position : positions)
        messages.append(messageAt(position));
    return messages;
}

// Reads a message by its combined position. With 1000 fixture messages, 999 is the last of them
// and 1003 is element 3 of m_history. The position must exist; findMessage() returns -1 for no
// match, and callers have to rule that out first.
ChatMessage DemoChatService::messageAt(qsizetype position) const {
    if (position >= m_fixture.size())
        return m_history.at(position - m_fixture.size());
    const auto changed = m_changedFixtureMessages.constFind(position);
    return changed != m_changedFixtureMessages.cend() ? *changed : m_fixture.at(position);
}

// Gives write access to a message. A fixture message is copied into m_changedFixtureMessages the
// first time, and later reads find that copy. The indexes are not told of a change, so callers
// must leave id, spaceID and createdAt alone. The reference should be used at once, since an
// append to m_history may move its records.
ChatMessage &DemoChatService::changeableMessage(qsizetype position) {
    if (position >= m_fixture.size())
        return m_history[position - m_fixture.size()];
    auto changed = m_changedFixtureMessages.find(position);
    if (changed == m_changedFixtureMessages.end())
        changed = m_changedFixtureMessages.insert(position, m_fixture.at(position));
    return *changed;
}

// Maps each id to its first position in m_history and chains repeated ids from there. These
// positions count within m_history alone; findMessage() adds the size of the fixture.
DemoChatService::IdIndex &DemoChatService::idIndex() {
    if (m_idIndex)
        return *m_idIndex;
    IdIndex &built = m_idIndex.emplace();
    built.firstWithId.reserve(m_history.size());
    // One link per message, with -1 as the end of a chain. For the ids a, b, a the first positions
    // are 0 and 1, and the links become 2, -1, -1.
    built.nextWithSameId.assign(std::size_t(m_history.size()), -1);
    for (qsizetype position = 0; position < m_history.size(); ++position)
        addToIdIndex(built, m_history.at(position).id, position);
    return built;
}

// The link slot for the position must exist before the call: idIndex() creates all of them up
// front, and indexAppendedMessage() adds one at a time.
void DemoChatService::addToIdIndex(IdIndex &index, const QString &id, qsizetype position) {
    IdIndex::First &first = index.firstWithId[canonical(id)];
    // A negative position marks an id that has not been seen before.
    if (first.position < 0) {
        first.position = position;
        return;
    }
    // Repeated ids are rare: walk to the end of the chain.
    qsizetype last = first.position;
    while (index.nextWithSameId[std::size_t(last)] >= 0)
        last = index.nextWithSameId[std::size_t(last)];
    index.nextWithSameId[std::size_t(last)] = position;
}

// Lists, for each conversation, the positions of its messages in m_history, oldest first.
// Conversations without such messages have no entry, which newestMessages() uses to choose its
// shorter way.
DemoChatService::SpaceIndex &DemoChatService::spaceIndex() {
    if (m_spaceIndex)
        return *m_spaceIndex;
    SpaceIndex &built = m_spaceIndex.emplace();
    // There can be no more entries than messages, and normally no more than conversations, so the
    // smaller number is enough room.
    built.reserve(std::min(m_spaces.size(), m_history.size()));
    for (qsizetype position = 0; position < m_history.size(); ++position)
        built[canonical(m_history.at(position).spaceID)].push_back(position);
    const auto byTime = [this](qsizetype a, qsizetype b) {
        return m_history.at(a).createdAt < m_history.at(b).createdAt;
    };
    for (std::vector<qsizetype> &positions : built) {
        // Messages mostly arrive in time order, and the check spares those lists a sort. The sort
        // is stable, so messages of the same time keep their order in m_history.
        if (!std::is_sorted(positions.begin(), positions.end(), byTime))
            std::stable_sort(positions.begin(), positions.end(), byTime);
    }
    return built;
}

// Brings the indexes up to date with the last element of m_history. It has to run after each
// append and before the next lookup. An index that has not been built yet is left alone, since
// building it later takes in the new message anyway.
void DemoChatService::indexAppendedMessage() {
    const qsizetype position = m_history.size() - 1;
    const ChatMessage &message = m_history.at(position);
    if (m_idIndex) {
        m_idIndex->nextWithSameId.push_back(-1);
        addToIdIndex(*m_idIndex, message.id, position);
    }
    if (m_spaceIndex) {
        // After every message of the same time or older, where a stable sort would put it.
        std::vector<qsizetype> &positions = (*m_spaceIndex)[canonical(message.spaceID)];
        const auto at = std::upper_bound(positions.begin(), positions.end(), message.createdAt,
                                         [this](Timestamp time, qsizetype other) {
                                             return time < m_history.at(other).createdAt;
                                         });
        positions.insert(at, position);
    }
}

// Returns the combined position of the first message with this name that the predicate accepts, or
// -1. The fixture is asked first, then the messages in m_history that share the id, in their
// order. A message that is turned down does not end the search, so another one with the same id
// can still be found.
template <typename Accept>
qsizetype DemoChatService::findMessage(const QString &name, Accept accept) {
    const QString key = canonical(name);
    // The predicate sees the message as changed, because messageAt() prefers the changed copy.
    if (const std::optional<qsizetype> position = m_fixture.positionOf(key); position && accept(messageAt(*position)))
        return *position;
    const IdIndex &built = idIndex();
    const auto first = built.firstWithId.constFind(key);
    if (first == built.firstWithId.constEnd())
        return -1;
    for (qsizetype position = first->position; position >= 0;
         position = built.nextWithSameId[std::size_t(position)]) {
        if (accept(m_history.at(position)))
            return m_fixture.size() + position;
    }
    return -1;
}

// The result is -1 both for an unknown name and for someone else's message, so edit() and
// deleteMessage() answer the two cases with the same permission error.
qsizetype DemoChatService::findOwnMessage(const QString &name) {
    return findMessage(name, [](const ChatMessage &message) { return message.isOwn; });
}

QCoro::Task<ChatAccount> DemoChatService::account(CancelToken) {
    // A copy: QCoro moves from a non-const lvalue handed to co_return.
    co_return ChatAccount(m_demoAccount);
}

const QList<Conversation> &DemoChatService::spaces() const {
    // Marks held back by markRead() go in before the list is handed out, so a conversation that
    // was marked read is not shown as unread.
    writeReadsWhileLent();
    return m_spaces;
}

// Works from a const method so that reading the list can bring it up to date. If a caller still
// shares the list, the first write makes a private copy and the caller's list stays as it was; the
// remaining marks then go into that copy without another one.
void DemoChatService::writeReadsWhileLent() const {
    for (const QString &id : std::as_const(m_readWhileLent)) {
        const auto conversation = std::find_if(m_spaces.cbegin(), m_spaces.cend(),
                                               [&id](const Conversation &c) { return c.id == id; });
        // The index is worked out from const iterators before the write, which may move the
        // records to a new copy.
        if (conversation != m_spaces.cend())
            m_spaces[conversation - m_spaces.cbegin()].unread = false;
    }
    m_readWhileLent.clear();
}

QCoro::Task<Page<Conversation>> DemoChatService::conversations(std::optional<QString>, CancelToken) {
    // All conversations fit on one page, so the incoming page token is not read and none is
    // returned. The page shares its records with m_spaces, which is what makes the list lent in
    // the sense of markRead().
    co_return Page<Conversation>{spaces(), std::nullopt};
}

// Returns the messages of a conversation, or of one thread in it, oldest first. Both names must
// already be in canonical form, since they are looked up and compared here without another
// conversion; messages() and newestMessages() see to that.
QList<ChatMessage> DemoChatService::messagesOf(const QString &space, const std::optional<QString> &thread) {
    const QAScaleHistory::Range inFixture = m_fixture.rangeOf(space);
    // A thread holds a few of the conversation's messages: only those are made.
    QList<ChatMessage> messages = thread ? fixtureMessagesAt(m_fixture.threadPositions(space, *thread))
                                         : fixtureMessagesAsChanged(inFixture);
    const SpaceIndex &built = spaceIndex();
    if (const auto held = built.constFind(space); held != built.constEnd()) {
        for (const qsizetype position : *held) {
            const ChatMessage &message = m_history.at(position);
            if (!thread || (message.threadID && canonical(*message.threadID) == *thread))
                messages.append(message);
        }
        // The fixture's messages come first in history order, so a stable sort keeps equal
        // times in that order. Sorting a thread's messages alone puts them in the order they
        // have among the conversation's.
        const auto byTime = [](const ChatMessage &a, const ChatMessage &b) { return a.createdAt < b.createdAt; };
        // Messages from m_history alone already come out of the index in time order. Only a mix
        // with fixture messages can be out of order, and even that is checked before sorting.
        if (inFixture.count > 0 && !std::is_sorted(messages.cbegin(), messages.cend(), byTime))
            std::stable_sort(messages.begin(), messages.end(), byTime);
    }
    return messages;
}

// Returns up to count messages that end skipped places before the newest one, together with the
// total number, so that a caller can page backwards. Neither number may be negative.
DemoChatService::NewestSlice DemoChatService::newestMessages(const QString &spaceID,
                                                             const std::optional<QString> &threadID, qint64 skipped,
                                                             qsizetype count) {
    const QString space = canonical(spaceID);
    const std::optional<QString> thread = threadID ? std::optional(canonical(*threadID)) : std::nullopt;
    // With a total of 100, skipped 20 and count 30, end is 80 and the range covers 50 to 79. With
    // skipped 90, end is 10 and only the 10 oldest are left. Skipping more than there are gives an
    // empty range, and that comparison comes before skipped is narrowed to qsizetype.
    const auto cut = [skipped, count](qsizetype total) {
        const qsizetype end = skipped > total ? 0 : total - qsizetype(skipped);
        return QAScaleHistory::Range{std::max<qsizetype>(end - count, 0), std::min(end, count)};
    };
    const SpaceIndex &built = spaceIndex();
    // When nothing in m_history belongs to the conversation, the fixture's own order stands and
    // only the messages of the slice are made. For a conversation that starts at fixture position
    // 500, a slice starting at 50 is read from 550.
    if (!thread && !built.contains(space)) {
        const QAScaleHistory::Range inFixture = m_fixture.rangeOf(space);
        const QAScaleHistory::Range slice = cut(inFixture.count);
        return {fixtureMessagesAsChanged({inFixture.start + slice.start, slice.count}), inFixture.count};
    }
    // A thread is short, and sent messages take their places among the fixture's by time: both
    // are cut from the whole answer.
    const QList<ChatMessage> all = messagesOf(space, thread);
    const QAScaleHistory::Range slice = cut(all.size());
    return {all.mid(slice.start, slice.count), all.size()};
}

QCoro::Task<Page<ChatMessage>> DemoChatService::messages(QString spaceID, std::optional<QString> threadID,
                                                         std::optional<QString>, CancelToken) {
    // The names are put in canonical form here, as messagesOf() expects. The whole conversation is
    // one page, so the incoming token is not read.
    co_return Page<ChatMessage>{messagesOf(canonical(spaceID), threadID ? std::optional(canonical(*threadID))
                                                                        : std::nullopt),
                                std::nullopt};
}

QCoro::Task<ChatMessage> DemoChatService::message(QString messageName, CancelToken) {
    // Every match is accepted, so a deleted message is found too, with its text empty and
    // isDeleted set.
    const qsizetype position = findMessage(messageName, [](const ChatMessage &) { return true; });
    if (position < 0)
        throw ChatError::missing();
    co_return messageAt(position);
}

QCoro::Task<QList<ChatMember>> DemoChatService::members(QString, CancelToken) {
    // The same people are listed whichever conversation is asked for, and the demo account is not
    // among them.
    QList<ChatMember> members;
    for (const DemoPerson &person : kPeople)
        members.append({QString::fromUtf16(person.id), QString::fromUtf16(person.name), std::nullopt, std::nullopt,
                        std::nullopt});
    co_return members;
}

// Posts a message at most once per intent: the message id is derived from the intent's id, and a
// repeated send returns the message that is already there.
QCoro::Task<ChatMessage> DemoChatService::send(SendIntent intent, CancelToken) {
    const ComposeTarget &target = intent.target();
    const QString id = target.spaceID + QStringLiteral("/messages/") + uuidText(intent.id());
    const auto existing = [this, &id]() { return findMessage(id, [](const ChatMessage &) { return true; }); };
    if (const qsizetype position = existing(); position >= 0)
        co_return messageAt(position);

    QList<MessageAttachment> attachments;
    if (intent.uploadedAttachment) {
        const QString resourceName = intent.uploadedAttachment->resourceName;
        const auto entry = m_uploads.constFind(canonical(resourceName));
        if (entry == m_uploads.constEnd())
            throw ChatError::invalidInput(
                QStringLiteral("The demo attachment reference is no longer available. Attach the file again."));
        // Copied before the wait below: while this coroutine is suspended m_uploads may change,
        // and the iterator could then point at nothing.
        const DemoUpload upload = *entry;
        co_await verifyUpload(upload);
        // Another send of the same intent may have finished while the file was checked.
        if (const qsizetype position = existing(); position >= 0)
            co_return messageAt(position);
        attachments.append({id + QStringLiteral("/attachment"), upload.name, upload.contentType, std::nullopt,
                            resourceName, std::nullopt});
    } else if (intent.fileURL()) {
        // A file that was chosen but not uploaded stops the send, so the message is not posted
        // without its attachment.
        throw ChatError::invalidInput(QStringLiteral("Upload the staged attachment before posting this demo message."));
    }

    // Outside a thread the message opens one of its own, named after the same intent id. Only a
    // message sent into an existing thread is marked as a reply.
    const QString threadID =
        target.threadID ? *target.threadID : target.spaceID + QStringLiteral("/threads/") + uuidText(intent.id());
    ChatMessage message(id, target.spaceID, threadID, kDemoAccountID, kDemoAccountName, intent.text(), now(),
                        std::nullopt, std::move(attachments), {}, true, false, false, 0, target.threadID.has_value(),
                        ChatMessage::Delivery::confirmed);
    // Nothing suspends between the last check for an existing message and this append, so two
    // sends of one intent cannot both get here. The index update follows at once, so that the next
    // lookup sees the message.
    m_history.append(message);
    indexAppendedMessage();
    co_return message;
}

QCoro::Task<ChatMessage> DemoChatService::edit(QString messageName, QString text, CancelToken) {
    const qsizetype position = findOwnMessage(messageName);
    if (position < 0)
        throw ChatError::permission();
    // The first edit of a fixture message creates its changed copy; from then on search() matches
    // the new text instead of the original.
    ChatMessage &message = changeableMessage(position);
    message.text = std::move(text);
    message.updatedAt = now();
    // A copy for the same reason as in account(): a move would empty the stored message.
    co_return ChatMessage(message);
}

QCoro::Task<> DemoChatService::deleteMessage(QString messageName, CancelToken) {
    const qsizetype position = findOwnMessage(messageName);
    if (position < 0)
        throw ChatError::permission();
    ChatMessage &message = changeableMessage(position);
    // The record stays in its place with its content cleared. Removing it would shift the
    // positions that both indexes and the changed messages rely on. search() and
    // reactionParticipants() pass over it by its isDeleted flag.
    message.text.clear();
    message.attachments.clear();
    message.reactions.clear();
    message.isDeleted = true;
    co_return;
}

// Adds the user's reaction, or returns the one already there. An entry with a count of 3 from
// others becomes 4 with an own name; reacting again leaves it at 4 and keeps the first name.
QCoro::Task<MessageReaction> DemoChatService::react(QString messageName, QString emoji, CancelToken) {
    const qsizetype position = findMessage(messageName, [](const ChatMessage &) { return true; });
    if (position < 0)
        throw ChatError::missing();
    const QString ownName = messageName + QStringLiteral("/reactions/") + newUuidString();
    QList<MessageReaction> &reactions = changeableMessage(position).reactions;
    for (MessageReaction &reaction : reactions) {
        // Emoji are compared in canonical form, so two spellings of one emoji share an entry.
        if (!sameText(reaction.emoji, emoji))
            continue;
        if (!reaction.ownReactionName) {
            reaction.count += 1;
            reaction.ownReactionName = ownName;
        }
        co_return MessageReaction(reaction);
    }
    reactions.append({emoji, 1, ownName});
    co_return MessageReaction(reactions.constLast());
}

QCoro::Task<Page<ReactionParticipant>> DemoChatService::reactionParticipants(QString messageName, QString emoji,
                                                                             std::optional<QString> pageToken,
                                                                             CancelToken) {
    MessageReaction::validatedEmoji(emoji);
    // Reactions of a deleted message cannot be listed; it counts as missing.
    const qsizetype position =
        findMessage(messageName, [](const ChatMessage &message) { return !message.isDeleted; });
    if (position < 0)
        throw ChatError::missing();

    qint64 count = 0;
    std::optional<QString> own;
    for (const MessageReaction &reaction : messageAt(position).reactions) {
        if (sameText(reaction.emoji, emoji)) {
            // A negative count is read as zero, which keeps the offset check and the loop below
            // within a valid range.
            count = std::max<qint64>(reaction.count, 0);
            own = reaction.ownReactionName;
            break;
        }
    }

    // The start of the digest ties page tokens to one message and one emoji, so a token taken from
    // another list fails the prefix check. The name and the emoji go in as the caller wrote them,
    // and the next page has to be asked for with the same spelling.
    const QString key =
        SHA256Digest::fromBytes(crypto::sha256((messageName + QLatin1Char('|') + emoji).toUtf8()))
            ->hexPairs()
            .mid(0, 8)
            .join(QString());
    const QString prefix = QStringLiteral("demo-reactions-") + key + QLatin1Char('-');
    qint64 offset = 0;
    if (pageToken) {
        if (!pageToken->startsWith(prefix))
            throw reactionPageUnavailable();
        const std::optional<qint64> parsed = parseDecimalInteger(QStringView(*pageToken).mid(prefix.size()));
        // An offset equal to the count is accepted and gives an empty page. If the count has
        // dropped since the token was made, say from 30 to 20 with a token for 25, the token is
        // refused.
        if (!parsed || *parsed < 0 || *parsed > count)
            throw reactionPageUnavailable();
        offset = *parsed;
    }

    // For a count of 60 the pages cover 0 to 24, 25 to 49 and 50 to 59. Taking the smaller of the
    // rest and the page size before adding keeps the sum at or below the count, so it cannot
    // overflow.
    const qint64 end = offset + std::min(count - offset, kReactionPageSize);
    Page<ReactionParticipant> page;
    for (qint64 i = offset; i < end; ++i) {
        // The user's own reaction takes the first place of the list and so appears on the first
        // page only.
        if (i == 0 && own) {
            page.values.append({*own, {m_demoAccount.id, m_demoAccount.name, m_demoAccount.email, std::nullopt,
                                       QStringLiteral("HUMAN")}});
            continue;
        }
        // The own entry uses up one place, so the others are numbered from 0 behind it. The
        // made-up reactors therefore keep their numbers and names whether or not the user has
        // reacted. Reactor 10, for example, takes given name 2 and family name 1.
        const qint64 n = own ? i - 1 : i;
        const QString name = QString::fromUtf16(kReactorGivenNames[std::size_t(n % 8)]) + QLatin1Char(' ')
            + QString::fromUtf16(kReactorFamilyNames[std::size_t((n / 8) % 8)]);
        page.values.append({messageName + QStringLiteral("/reactions/demo-") + key + QLatin1Char('-')
                                + QString::number(n),
                            {QStringLiteral("users/demo-reactor-") + QString::number(n), name, std::nullopt,
                             std::nullopt, QStringLiteral("HUMAN")}});
    }
    // The token holds the position of the first person not yet listed; after the first page of 60
    // it ends in "-25".
    if (end < count)
        page.nextPageToken = prefix + QString::number(end);
    co_return page;
}

// Takes the user's reaction back wherever its name is found. A name that matches nothing changes
// nothing and is no error.
QCoro::Task<> DemoChatService::removeReaction(QString reactionName, CancelToken) {
    // Entries without an own name never match, so reactions held only by other people are left
    // alone.
    const auto isOwn = [&reactionName](const MessageReaction &r) {
        return r.ownReactionName && sameText(*r.ownReactionName, reactionName);
    };
    // Each message is changed on its own, so the order in which they are visited does not matter.
    for (ChatMessage &message : m_changedFixtureMessages) {
        QList<MessageReaction> &reactions = message.reactions;
        const qsizetype at = std::find_if(reactions.cbegin(), reactions.cend(), isOwn) - reactions.cbegin();
        if (at < reactions.size())
            withdrawOwnReaction(reactions, at);
    }
    // Read through a const view: the history may share its records with the list it was made
    // from, and writing access would copy all of them.
    const QList<ChatMessage> &history = m_history;
    for (qsizetype position = 0; position < history.size(); ++position) {
        const QList<MessageReaction> &held = history.at(position).reactions;
        const qsizetype at = std::find_if(held.cbegin(), held.cend(), isOwn) - held.cbegin();
        if (at == held.size())
            continue;
        // The index found through the const view still holds here: if this write copies the list,
        // the copy has the same order.
        withdrawOwnReaction(m_history[position].reactions, at);
    }
    co_return;
}

QCoro::Task<Page<ChatMessage>> DemoChatService::search(SearchFilter filter, std::optional<QString>, CancelToken) {
    // The query is folded once for all messages. An empty text finds nothing, even when a
    // conversation is given.
    const QString query = folded(filter.text);
    const std::optional<QString> space = filter.spaceID ? std::optional(canonical(*filter.spaceID)) : std::nullopt;
    Page<ChatMessage> page;
    // Without a conversation the whole fixture is searched; with one, only its own stretch.
    const QAScaleHistory::Range inFixture =
        space ? m_fixture.rangeOf(*space) : QAScaleHistory::Range{0, m_fixture.size()};
    for (qsizetype position = inFixture.start; position < inFixture.start + inFixture.count; ++position) {
        // Only the messages that match are made.
        if (const auto changed = m_changedFixtureMessages.constFind(position);
            changed != m_changedFixtureMessages.cend()) {
            // The changed text replaces the original in the search, so an edited message is no
            // longer found by words that were taken out.
            if (!changed->isDeleted && containsFolded(changed->text, query))
                page.values.append(*changed);
        } else if (containsFolded(m_fixture.text(position), query)) {
            page.values.append(m_fixture.at(position));
        }
    }
    // Matches from m_history follow those from the fixture; the page is not sorted by time.
    for (const ChatMessage &message : m_history) {
        if (message.isDeleted || (space && canonical(message.spaceID) != *space))
            continue;
        if (containsFolded(message.text, query))
            page.values.append(message);
    }
    co_return page;
}

QCoro::Task<MeetingLink> DemoChatService::createMeeting(CancelToken) {
    throw meetingsUnsupported();
    // Never reached, but its presence makes this function a coroutine. The error is therefore
    // raised where the task is awaited and not at the call itself.
    co_return {};
}

QCoro::Task<> DemoChatService::markRead(QString spaceID, Timestamp, CancelToken) {
    // Only a change writes, and only into a list no caller holds: writing access to a shared list
    // copies every record.
    const auto conversation = std::find_if(m_spaces.cbegin(), m_spaces.cend(), [&spaceID](const Conversation &c) {
        return sameText(c.id, spaceID);
    });
    if (conversation == m_spaces.cend() || !conversation->unread)
        co_return;
    const qsizetype position = conversation - m_spaces.cbegin();
    // The list is detached when no other copy shares its records. A page from conversations() that
    // is still held makes this false.
    if (m_spaces.isDetached()) {
        m_spaces[position].unread = false;
        // The list is no longer lent: the marks held back go in too.
        writeReadsWhileLent();
    } else {
        // Kept by id and not by position, because a new conversation goes to the front of the list
        // and shifts the others. The mark waits until spaces() is next called or a later
        // markRead() finds the list detached.
        m_readWhileLent.insert(conversation->id);
    }
}

QCoro::Task<QList<ChatPerson>> DemoChatService::people(QString query, CancelToken) {
    const QString trimmed = text::trimmed(query);
    QList<ChatPerson> found;
    // Fewer than two characters after trimming give an empty result and no error.
    if (text::characterCount(trimmed) < 2)
        co_return found;
    const QString wanted = folded(trimmed);
    for (const DemoPerson &person : kPeople) {
        const QString name = QString::fromUtf16(person.name);
        const QString email = QString::fromUtf16(person.localPart) + kEmailDomain;
        // The address is searched with its domain, so a query such as "example" matches everyone.
        if (containsFolded(name, wanted) || containsFolded(email, wanted))
            found.append({QString::fromUtf16(person.id), name, email, std::nullopt});
    }
    co_return found;
}

QCoro::Task<Conversation> DemoChatService::createConversation(QList<ChatPerson> people, CancelToken token) {
    const QStringList memberNames = GooglePeopleValidation::memberNames(people);
    // One member leads to a direct conversation, which may already exist; more than one always
    // makes a new group.
    if (memberNames.size() == 1) {
        const ChatPerson &person = people.first();
        QString key = person.email ? *person.email : memberNames.first();
        if (!person.email)
            key.remove(QStringLiteral("users/"));
        co_return co_await createDirectMessage(std::move(key), std::move(token));
    }
    QStringList names;
    for (const ChatPerson &person : people)
        names.append(person.name);
    // The group is titled with the members' names, and the member count adds one for the user, who
    // is not in the given list.
    Conversation conversation(QStringLiteral("spaces/demo-group-") + newUuidString(), names.join(QStringLiteral(", ")),
                              Conversation::Kind::group, QString(), now(), false, false, people.size() + 1,
                              std::nullopt, std::nullopt);
    // New conversations go to the front. Nothing stores positions in this list, so the shift does
    // no harm.
    m_spaces.prepend(conversation);
    co_return conversation;
}

QCoro::Task<Conversation> DemoChatService::createDirectMessage(QString email, CancelToken) {
    if (!GooglePeopleValidation::isValidEmail(email))
        throw ChatError::invalidInput(QStringLiteral("Enter a complete email address."));
    // A direct conversation made earlier carries the address as its title, so asking for it again
    // returns the same one and no duplicate. The sample conversations are titled with people's
    // names and do not match an address.
    for (const Conversation &conversation : spaces()) {
        if (sameText(conversation.title, email))
            co_return conversation;
    }
    Conversation conversation(QStringLiteral("spaces/") + newUuidString(), email, Conversation::Kind::direct, QString(),
                              now(), false, false, 2, std::nullopt, std::nullopt);
    m_spaces.prepend(conversation);
    co_return conversation;
}

} // namespace orvane
