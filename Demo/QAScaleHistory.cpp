/*
 * Computes a fixture's message from its position instead of storing it. A table of running totals
 * turns the position into a conversation c and an index j within it; a j below the conversation's
 * generated count is made from patterns, and the rest are stored seeds. Synthetic ids carry the
 * same numbers, so the lookups by id run the calculation backwards and must change together with
 * the code that writes the ids. The data sits in one constant Description, built by the
 * constructor.
 */
#include "Demo/QAScaleHistory.h"

#include "Demo/DecimalInteger.h"
#include "Platform/Text.h"

#include <QHash>
#include <QStringBuilder>

#include <algorithm>
#include <array>

namespace orvane {

namespace {

// These both write ids and take them apart again, so a change here reaches both sides.
const QString kSyntheticConversationPrefix = QStringLiteral("spaces/qa-scale-");
const QString kSyntheticMessageInfix = QStringLiteral("/messages/qa-scale-");
const QString kSyntheticThreadInfix = QStringLiteral("/threads/qa-scale-");

struct SyntheticSender {
    QString id;
    QString name;
    bool isOwn;
};

// The texts of the synthetic messages, each made once and shared by every message that shows it:
// most conversations hold a single message, so a text per message would hold the same few texts
// as many times as there are conversations. Those that depend on the message's index are made
// for every index the fixture uses.
class SyntheticTexts final {
public:
    // The argument is the largest number of synthetic messages in one conversation. Indexes start
    // again at 0 in each conversation, so one set of texts serves them all. The steps of the loops
    // must match the divisions in text and attachmentName: indexes 0, 6 and 12 fill slots 0, 1 and
    // 2.
    explicit SyntheticTexts(qsizetype indexes) {
        for (qsizetype j = 0; j < indexes; j += 6) {
            m_planningNotes.push_back(QLatin1String("Synthetic planning note ") % QString::number(j + 1)
                                      % QLatin1String(". The workspace review covers keyboard navigation, saved "
                                                      "drafts, and a quieter place to work."));
        }
        // Indexes 3, 9 and 15 divided by 6 round down to slots 0, 1 and 2.
        for (qsizetype j = 3; j < indexes; j += 6) {
            m_references.push_back(QLatin1String("Reference for this synthetic discussion: "
                                                 "https://review.example.com/review/")
                                   % QString::number(j));
        }
        for (qsizetype j = 0; j < indexes; j += 10)
            m_attachmentNames.push_back(QLatin1String("Synthetic note ") % QString::number(j + 1)
                                        % QLatin1String(".txt"));
    }

    const QString shortReply = QStringLiteral("A short synthetic reply for timeline scale verification.");
    const QString markdown = QStringLiteral("**Synthetic review**\n\n- Confirm the next milestone\n- Keep the "
                                            "discussion readable\n- Review the draft together");
    const QString code =
        QStringLiteral("Synthetic implementation note:\n```cpp\nconst bool reviewReady = true;\n```");
    const QString paragraph =
        QStringLiteral("This synthetic paragraph exercises variable message heights and wrapping. ").repeated(3);
    const QString longParagraph =
        QStringLiteral("This synthetic paragraph exercises variable message heights and wrapping. ").repeated(20);
    const QString plainText = QStringLiteral("text/plain");
    const QList<MessageReaction> thumbsUp{{QStringLiteral("\U0001F44D"), 2, std::nullopt}};

    [[nodiscard]] const QString &text(qsizetype j) const {
        switch (j % 6) {
        case 0:
            return m_planningNotes[std::size_t(j / 6)];
        case 1:
            return shortReply;
        case 2:
            return markdown;
        case 3:
            return m_references[std::size_t(j / 6)];
        case 4:
            return code;
        default:
            // Only indexes that leave 5 when divided by 6 get here, so the long form is rare: the
            // first multiple of 97 among them is 485, the next 1067.
            return j % 97 == 0 ? longParagraph : paragraph;
        }
    }

    // Only messages whose index is a multiple of 10 carry a file.
    [[nodiscard]] const QString &attachmentName(qsizetype j) const { return m_attachmentNames[std::size_t(j / 10)]; }

private:
    std::vector<QString> m_planningNotes;
    std::vector<QString> m_references;
    std::vector<QString> m_attachmentNames;
};

} // namespace

struct QAScaleHistory::Description {
    Timestamp now;
    QStringList leadingConversationIDs;
    // Per leading conversation.
    std::vector<QList<ChatMessage>> keptSeeds;
    // Where each conversation's messages start, and one past the last conversation's end.
    std::vector<qsizetype> starts;
    // Seeds keep ids of their own, from which no position can be computed, so theirs are looked up
    // here.
    QHash<QString, qsizetype> seedPositions;
    std::array<SyntheticSender, 4> senders;
    SyntheticTexts texts;

    Description(Timestamp now, QStringList leadingIDs, std::vector<QList<ChatMessage>> seeds,
                std::vector<qsizetype> starts, std::array<SyntheticSender, 4> senders, qsizetype syntheticIndexes)
        : now(now), leadingConversationIDs(std::move(leadingIDs)), keptSeeds(std::move(seeds)),
          starts(std::move(starts)), senders(std::move(senders)), texts(syntheticIndexes) {
        // In this body the bare name starts is the parameter, already moved from, hence
        // this->starts. Seeds close their conversation: if it starts at 10, the next one starts at
        // 18 and it has 3 seeds, they sit at 15, 16 and 17.
        for (std::size_t c = 0; c < keptSeeds.size(); ++c) {
            const qsizetype first = this->starts[c + 1] - keptSeeds[c].size();
            for (qsizetype k = 0; k < keptSeeds[c].size(); ++k)
                seedPositions.insert(keptSeeds[c].at(k).id, first + k);
        }
    }

    [[nodiscard]] qsizetype count(qsizetype c) const {
        return starts[std::size_t(c) + 1] - starts[std::size_t(c)];
    }
    // Seeds count towards a conversation's total, so 8 messages with 3 seeds leave 5 generated
    // ones, at indexes 0 to 4. A conversation must not have more kept seeds than its target, or
    // this turns negative.
    [[nodiscard]] qsizetype generated(qsizetype c) const {
        return count(c) - (std::size_t(c) < keptSeeds.size() ? keptSeeds[std::size_t(c)].size() : 0);
    }
    [[nodiscard]] QString conversationID(qsizetype c) const {
        return c < leadingConversationIDs.size() ? leadingConversationIDs.at(c) : syntheticConversationID(c);
    }

    // Uses nothing but its arguments and the constant description, so a message comes out the same
    // each time it is made.
    [[nodiscard]] ChatMessage synthetic(const QString &space, qsizetype c, qsizetype j) const {
        const SyntheticSender &sender = senders[std::size_t(j % 4)];
        // Messages 1, 11, 21 and so on reply to the one just before: 21 joins thread 20, so there
        // is no thread 21. threadPositions relies on the same rule.
        const bool isReply = j % 10 == 1;
        // Each text is made in one allocation: the intermediate strings of chained appends were
        // most of the time a large fixture took.
        ChatMessage message;
        message.id = space % kSyntheticMessageInfix % QString::number(j);
        message.spaceID = space;
        message.threadID = QString(space % kSyntheticThreadInfix % QString::number(isReply ? j - 1 : j));
        message.senderID = sender.id;
        message.senderName = sender.name;
        message.text = texts.text(j);
        // The count includes the seeds, which leaves room for them at the end. In conversation 2
        // with 4 messages, index 0 is timed 60 + 20 = 80 seconds before now.
        message.createdAt = lastActivity(now, c).addingSeconds(-5.0 * double(count(c) - j));
        if (j % 10 == 0) {
            const QString conversationNumber = QString::number(c);
            const QString messageNumber = QString::number(j);
            const QString resourceName =
                QLatin1String("qa-scale/attachments/") % conversationNumber % QLatin1Char('/') % messageNumber;
            // Message indexes repeat from one conversation to the next, so the id needs both
            // numbers to be unique.
            const QString attachmentID =
                QLatin1String("qa-attachment-") % conversationNumber % QLatin1Char('-') % messageNumber;
            message.attachments.append(
                {attachmentID, texts.attachmentName(j), texts.plainText, std::nullopt, resourceName, std::nullopt});
        }
        if (j % 25 == 0)
            message.reactions = texts.thumbsUp;
        message.isOwn = sender.isOwn;
        message.isThreadReply = isReply;
        return message;
    }
};

// This too builds a description, whose starts hold a single 0, so size() needs no null check.
QAScaleHistory::QAScaleHistory() : QAScaleHistory(Timestamp(), {}, {}, {}, QString(), QString()) {}

QAScaleHistory::QAScaleHistory(Timestamp now, QStringList leadingConversationIDs,
                               std::vector<QList<ChatMessage>> keptSeeds, const std::vector<qint64> &targets,
                               const QString &ownID, const QString &ownName) {
    // Holds one entry more than there are conversations. Targets 3, 0, 2 give 0, 3, 3, 5:
    // conversation 1 is empty, and the last entry is the total.
    std::vector<qsizetype> starts{0};
    starts.reserve(targets.size() + 1);
    qsizetype syntheticIndexes = 0;
    for (std::size_t c = 0; c < targets.size(); ++c) {
        starts.push_back(starts.back() + qsizetype(targets[c]));
        const qsizetype seeds = c < keptSeeds.size() ? keptSeeds[c].size() : 0;
        // The texts must reach the highest synthetic index of the fullest conversation; a smaller
        // number would let text read past the end of its vectors.
        syntheticIndexes = std::max(syntheticIndexes, qsizetype(targets[c]) - seeds);
    }
    // The order matters, as the index modulo 4 picks the sender: messages 3, 7, 11 and so on are
    // the account's own.
    std::array<SyntheticSender, 4> senders{{
        {QStringLiteral("users/qa-0"), QStringLiteral("Rowan Hale"), false},
        {QStringLiteral("users/qa-1"), QStringLiteral("Ezra Ashby"), false},
        {QStringLiteral("users/qa-2"), QStringLiteral("Marit Okafor"), false},
        {ownID, ownName, true},
    }};
    m_description =
        std::make_shared<const Description>(now, std::move(leadingConversationIDs), std::move(keptSeeds),
                                            std::move(starts), std::move(senders), syntheticIndexes);
}

// Conversation 0 is the most recent and each later one is 30 seconds older, so index 10 was last
// active five minutes before now.
Timestamp QAScaleHistory::lastActivity(Timestamp now, qsizetype index) {
    return now.addingSeconds(-30.0 * double(index));
}

// Index 6 gives 00007. Padding never shortens, so index 99,999 gives 100000.
QString QAScaleHistory::syntheticNumber(qsizetype index) {
    return QString::number(index + 1).rightJustified(5, QLatin1Char('0'));
}

QString QAScaleHistory::syntheticConversationID(qsizetype index) {
    return kSyntheticConversationPrefix + syntheticNumber(index);
}

qsizetype QAScaleHistory::size() const { return m_description->starts.back(); }

qsizetype QAScaleHistory::conversationAt(qsizetype position) const {
    // The final total is left out of the search, being no conversation's start. With starts 0, 3,
    // 3, 5, position 3 is searched in 0, 3, 3 and gives conversation 2, passing over the empty
    // conversation 1. The position must be at least 0 and below size().
    const std::vector<qsizetype> &starts = m_description->starts;
    // The last conversation starting at or before the position; empty conversations share
    // their start with the next one.
    return std::upper_bound(starts.begin(), starts.end() - 1, position) - starts.begin() - 1;
}

ChatMessage QAScaleHistory::at(qsizetype position) const {
    const Description &d = *m_description;
    const qsizetype c = conversationAt(position);
    const qsizetype j = position - d.starts[std::size_t(c)];
    const qsizetype generated = d.generated(c);
    if (j < generated)
        return d.synthetic(d.conversationID(c), c, j);
    // Reached only in a leading conversation: elsewhere all the messages are generated.
    return d.keptSeeds[std::size_t(c)].at(j - generated);
}

// The range is split where the seeds begin, and either loop may run zero times. The conversation's
// id is built once for all its messages.
void QAScaleHistory::appendMessages(QList<ChatMessage> &messages, qsizetype c, qsizetype from, qsizetype to) const {
    const Description &d = *m_description;
    const qsizetype generated = d.generated(c);
    const QString space = d.conversationID(c);
    for (qsizetype j = from; j < std::min(to, generated); ++j)
        messages.append(d.synthetic(space, c, j));
    for (qsizetype j = std::max(from, generated); j < to; ++j)
        messages.append(d.keptSeeds[std::size_t(c)].at(j - generated));
}

QList<ChatMessage> QAScaleHistory::mid(qsizetype start, qsizetype count) const {
    const Description &d = *m_description;
    QList<ChatMessage> messages;
    messages.reserve(count);
    const qsizetype end = start + count;
    // Each round takes the part that lies in one conversation. With starts 0, 3, 3, 5, mid(2, 2)
    // takes index 2 of conversation 0, then index 0 of conversation 2. A valid position never
    // leads to an empty conversation, so each round moves forward.
    for (qsizetype position = start; position < end;) {
        const qsizetype c = conversationAt(position);
        const qsizetype first = d.starts[std::size_t(c)];
        const qsizetype last = std::min(end, d.starts[std::size_t(c) + 1]);
        appendMessages(messages, c, position - first, last - first);
        position = last;
    }
    return messages;
}

QList<ChatMessage> QAScaleHistory::toList() const { return mid(0, size()); }

QString QAScaleHistory::text(qsizetype position) const {
    const Description &d = *m_description;
    const qsizetype c = conversationAt(position);
    const qsizetype j = position - d.starts[std::size_t(c)];
    const qsizetype generated = d.generated(c);
    return j < generated ? d.texts.text(j) : d.keptSeeds[std::size_t(c)].at(j - generated).text;
}

std::optional<qsizetype> QAScaleHistory::conversationIndex(const QString &spaceID) const {
    const Description &d = *m_description;
    const qsizetype conversations = qsizetype(d.starts.size()) - 1;
    if (const qsizetype leading = d.leadingConversationIDs.indexOf(spaceID); leading >= 0)
        return leading;
    if (!spaceID.startsWith(kSyntheticConversationPrefix))
        return std::nullopt;
    const QStringView number = QStringView(spaceID).mid(kSyntheticConversationPrefix.size());
    const std::optional<qint64> parsed = parseDecimalInteger(number);
    if (!parsed || *parsed < 1 || *parsed > conversations)
        return std::nullopt;
    // With 5 leading conversations, 00003 is refused because index 2 goes by its leading id, and a
    // plain 7 is refused because index 6 is written 00007.
    const qsizetype index = qsizetype(*parsed) - 1;
    // Only the exact form names a conversation, and the leading ones have ids of their own.
    if (index < d.leadingConversationIDs.size() || number != syntheticNumber(index))
        return std::nullopt;
    return index;
}

QAScaleHistory::Range QAScaleHistory::rangeOf(const QString &spaceID) const {
    // An unknown id and an empty conversation both give a count of 0; only the start may differ.
    const std::optional<qsizetype> c = conversationIndex(spaceID);
    if (!c)
        return {};
    return {m_description->starts[std::size_t(*c)], m_description->count(*c)};
}

std::optional<qsizetype> QAScaleHistory::positionOf(const QString &messageID) const {
    const Description &d = *m_description;
    if (const auto seed = d.seedPositions.constFind(messageID); seed != d.seedPositions.constEnd())
        return *seed;
    // The id spaces/qa-scale-00007/messages/qa-scale-12 splits into conversation index 6 and
    // message 12, which gives position starts[6] + 12.
    const qsizetype infix = messageID.lastIndexOf(kSyntheticMessageInfix);
    if (infix < 0)
        return std::nullopt;
    const std::optional<qsizetype> c = conversationIndex(messageID.left(infix));
    if (!c)
        return std::nullopt;
    const QStringView number = QStringView(messageID).mid(infix + kSyntheticMessageInfix.size());
    // The bound is the generated count, so a synthetic id cannot reach a seed's place. Comparing
    // with the number printed back shuts out other spellings, such as 012 for 12.
    const std::optional<qint64> j = parseDecimalInteger(number);
    if (!j || *j < 0 || *j >= d.generated(*c) || number != QString::number(*j))
        return std::nullopt;
    return d.starts[std::size_t(*c)] + qsizetype(*j);
}

QList<qsizetype> QAScaleHistory::threadPositions(const QString &spaceID, const QString &threadID) const {
    const std::optional<qsizetype> c = conversationIndex(spaceID);
    if (!c)
        return {};
    const Description &d = *m_description;
    const qsizetype first = d.starts[std::size_t(*c)];
    const qsizetype generated = d.generated(*c);
    QList<qsizetype> positions;
    // The prefix includes the conversation's id, so a synthetic thread of another conversation
    // does not match.
    const QString prefix = spaceID + kSyntheticThreadInfix;
    if (threadID.startsWith(prefix)) {
        const QStringView number = QStringView(threadID).mid(prefix.size());
        const std::optional<qint64> root = parseDecimalInteger(number);
        // Root 20 gives messages 20 and 21, or 20 alone when only 21 messages are generated. Root
        // 21 gives none, since that message belongs to thread 20.
        if (root && *root >= 0 && *root < generated && number == QString::number(*root)) {
            // Message k starts thread k unless it replies; every tenth thread has the next message
            // as its reply.
            if (*root % 10 != 1)
                positions.append(first + qsizetype(*root));
            if (*root % 10 == 0 && *root + 1 < generated)
                positions.append(first + qsizetype(*root) + 1);
        }
    }
    // Seeds lie after the generated messages, so appending them last keeps the positions
    // ascending. They are compared whatever form the thread id has.
    if (std::size_t(*c) < d.keptSeeds.size()) {
        const QList<ChatMessage> &seeds = d.keptSeeds[std::size_t(*c)];
        for (qsizetype k = 0; k < seeds.size(); ++k) {
            if (seeds.at(k).threadID && text::canonicallyEqual(*seeds.at(k).threadID, threadID))
                positions.append(first + generated + k);
        }
    }
    return positions;
}

} // namespace orvane
