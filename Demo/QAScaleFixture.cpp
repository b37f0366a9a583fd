/*
 * Builds a synthetic workspace from a few aggregate numbers. generate checks the configuration,
 * makes the conversations, splits the message budget among them, adjusts the split so that demo
 * messages survive where they can, and hands the result to QAScaleHistory. The order matters: the
 * arithmetic on counts relies on the checks, and the demo messages can be cut and timed only once
 * the split is final. The steps pass data by position, so index c means the same conversation in
 * the targets, the seeds and the fixture.
 */
#include "Demo/QAScaleFixture.h"

#include "Chat/ChatError.h"
#include "Demo/DemoChatService.h"

#include <QHash>
#include <QStringBuilder>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace orvane {

namespace {

ChatError invalidConfiguration() {
    return ChatError::invalidInput(QStringLiteral("Invalid aggregate QA scale configuration."));
}

bool hasNegative(const QList<qint64> &values) {
    return std::any_of(values.begin(), values.end(), [](qint64 value) { return value < 0; });
}

// Rejects negative numbers, which the later sums and splits cannot handle, and caps the
// conversations, which unlike the messages are all built and held. The kind counts need not add up
// to the conversation count: KindBudget copes with too few and too many.
void validate(const QAScaleConfiguration &configuration, qint64 messageLimit) {
    const bool valid = configuration.conversationCount >= 0
        && configuration.conversationCount <= QAScaleFixture::maximumConversationCount
        && configuration.benchmarkMessageCount >= 0 && configuration.largestObservedConversationMessageCount >= 0
        && messageLimit >= 0
        && std::all_of(configuration.conversationKinds.cbegin(), configuration.conversationKinds.cend(),
                       [](qint64 value) { return value >= 0; })
        && !hasNegative(configuration.cachedConversationMessageCountsAscending)
        && !hasNegative(configuration.sampledConversationMessageCountsAscending);
    if (!valid)
        throw invalidConfiguration();
}

// Sums that cannot be told apart past the largest 64-bit value compare as equal there.
qint64 saturatingSum(const QList<qint64> &values) {
    // The values must not be negative: taking a negative sum from the largest value would
    // overflow.
    qint64 sum = 0;
    for (const qint64 value : values)
        sum = value > std::numeric_limits<qint64>::max() - sum ? std::numeric_limits<qint64>::max() : sum + value;
    return sum;
}

// The configured kind counts still to hand out.
class KindBudget final {
public:
    explicit KindBudget(QMap<QString, qint64> remaining) : m_remaining(std::move(remaining)) {}

    // Spends one of the preferred kind if it can, else one of the first kind with any left. With
    // SPACE 1 and UNKNOWN 1, three calls preferring direct give space, space again for the unknown
    // one, then direct, as nothing is left to follow.
    Conversation::Kind choose(Conversation::Kind preferred) {
        if (!anyLeft())
            return preferred;
        using Kind = Conversation::Kind;
        for (const Kind candidate : {preferred, Kind::direct, Kind::group, Kind::space}) {
            const auto entry = m_remaining.find(name(candidate));
            if (entry != m_remaining.end() && *entry > 0) {
                *entry -= 1;
                return candidate;
            }
        }
        // Reached when only UNKNOWN or unrecognised names have a count left. The lookup adds a
        // missing UNKNOWN as 0, and the floor keeps it from going negative. Unrecognised names are
        // never spent, so while one is positive this stays the answer.
        qint64 &unknown = m_remaining[QStringLiteral("UNKNOWN")];
        unknown = std::max<qint64>(unknown - 1, 0);
        return Kind::space;
    }

private:
    static QString name(Conversation::Kind kind) {
        switch (kind) {
        case Conversation::Kind::direct:
            return QStringLiteral("DIRECT_MESSAGE");
        case Conversation::Kind::group:
            return QStringLiteral("GROUP_CHAT");
        case Conversation::Kind::space:
            return QStringLiteral("SPACE");
        }
        Q_UNREACHABLE();
        return {};
    }

    // The counts are never negative, so they add up to 0 exactly when all are 0.
    [[nodiscard]] bool anyLeft() const {
        return std::any_of(m_remaining.cbegin(), m_remaining.cend(), [](qint64 value) { return value > 0; });
    }

    QMap<QString, qint64> m_remaining;
};

// How many messages each conversation gets: the largest reference count (or the largest
// observed one) first, the reference counts in descending order after it, and what is left
// spread evenly over the conversations past the reference list.
std::vector<qint64> targetCounts(const QAScaleConfiguration &configuration, qint64 budget, qsizetype count) {
    // One list is used whole, never a mix of both; on a tie it is the cached one.
    const bool cachedIsLarger = saturatingSum(configuration.cachedConversationMessageCountsAscending)
        >= saturatingSum(configuration.sampledConversationMessageCountsAscending);
    QList<qint64> reference = cachedIsLarger ? configuration.cachedConversationMessageCountsAscending
                                             : configuration.sampledConversationMessageCountsAscending;
    std::sort(reference.begin(), reference.end(), std::greater<>());

    std::vector<qint64> targets(std::size_t(count), 0);
    if (count == 0)
        return targets;
    // With budget 101, five conversations, reference counts 40, 20 and 10 and a largest observed
    // count of 50, the first gets 50, the next two 20 and 10, and the remaining 21 go as 11 and 10
    // to the last two.
    targets[0] = std::min(std::max(reference.isEmpty() ? 0 : reference.first(),
                                   configuration.largestObservedConversationMessageCount),
                          budget);
    qint64 left = budget - targets[0];
    for (qsizetype k = 1; k < count; ++k) {
        targets[std::size_t(k)] = std::min(left, k < reference.size() ? reference.at(k) : 0);
        left -= targets[std::size_t(k)];
    }
    if (left >= 1) {
        // When the reference list is at least as long as the conversation list, the last
        // conversation takes all the rest. Without a list, all but the first share it, unless the
        // first is alone. There is at least one receiver in each case, so the division is defined
        // and the targets add up to the budget exactly.
        const qsizetype start = reference.isEmpty() ? (count >= 2 ? 1 : 0) : std::min(count - 1, reference.size());
        const qint64 receivers = count - start;
        for (qsizetype k = start; k < count; ++k)
            targets[std::size_t(k)] += left / receivers + ((k - start) < left % receivers ? 1 : 0);
    }
    return targets;
}

// When the budget holds every seed message, moves messages from conversations with room to
// spare to those whose target would cut their seeds.
void keepSeeds(std::vector<qint64> &targets, const std::vector<qint64> &seedCounts, qint64 budget) {
    const qsizetype count = qsizetype(targets.size());
    qint64 totalSeeds = 0;
    for (const qint64 seeds : seedCounts)
        totalSeeds += seeds;
    // With too few messages for all the seeds, the split stays as it is and seeds are cut to fit
    // it.
    if (budget < totalSeeds)
        return;
    const auto seedsOf = [&seedCounts](qsizetype i) {
        return std::size_t(i) < seedCounts.size() ? seedCounts[std::size_t(i)] : 0;
    };
    // The targets add up to the budget, so the spare messages cover the deficits. With targets 6,
    // 1, 2 and seeds 2, 3, 0, conversation 1 lacks two and takes them from conversation 2, giving
    // 6, 3, 0.
    for (qsizetype i = 0; i < count; ++i) {
        qint64 deficit = seedsOf(i) - targets[std::size_t(i)];
        for (qsizetype step = 1; deficit > 0 && step <= count; ++step) {
            // Donors 1, 2, …, count − 1, then 0.
            const qsizetype donor = step % count;
            // A donor keeps what its own seeds need, so a conversation already served is not cut
            // again. Asking conversation 0 last preserves its target as long as others can give.
            const qint64 spare = targets[std::size_t(donor)] - seedsOf(donor);
            if (donor == i || spare <= 0)
                continue;
            const qint64 given = std::min(spare, deficit);
            targets[std::size_t(donor)] -= given;
            targets[std::size_t(i)] += given;
            deficit -= given;
        }
    }
}

} // namespace

QCoro::Task<QAScaleFixture> QAScaleFixture::generate(QAScaleConfiguration configuration, qint64 messageLimit,
                                                     Timestamp now, CancelToken token) {
    validate(configuration, messageLimit);
    const qsizetype count = qsizetype(configuration.conversationCount);

    const DemoChatService demo;
    const QList<Conversation> &demoSpaces = demo.spaces();
    // The demo's messages by conversation, in history order, then oldest first.
    QHash<QString, QList<ChatMessage>> demoMessages;
    for (const ChatMessage &message : demo.history())
        demoMessages[message.spaceID].append(message);
    // Messages with equal times keep their history order, so the later cut keeps the same ones on
    // each run.
    for (QList<ChatMessage> &messages : demoMessages) {
        std::stable_sort(messages.begin(), messages.end(), [](const ChatMessage &a, const ChatMessage &b) {
            return a.createdAt < b.createdAt;
        });
    }

    QAScaleFixture fixture;
    fixture.requestedMessageCount = configuration.benchmarkMessageCount;
    fixture.messageLimit = messageLimit;
    fixture.conversations.reserve(count);
    std::vector<QList<ChatMessage>> seeds;
    KindBudget kinds(configuration.conversationKinds);
    const QString subtitle = QStringLiteral("Synthetic scale fixture");
    for (qsizetype i = 0; i < count; ++i) {
        // The token is looked at only here; the work after the loop runs to its end.
        token.throwIfCancelled();
        Conversation conversation;
        Conversation::Kind preferred;
        if (i < demoSpaces.size()) {
            conversation = demoSpaces.at(i);
            preferred = conversation.kind;
            seeds.push_back(demoMessages.value(conversation.id));
        } else {
            const QString number = QAScaleHistory::syntheticNumber(i);
            conversation.id = QAScaleHistory::syntheticConversationID(i);
            conversation.title = QLatin1String("Synthetic conversation ") % number;
            conversation.subtitle = subtitle;
            conversation.memberCount = 4;
            preferred = i % 3 == 0 ? Conversation::Kind::space : Conversation::Kind::direct;
        }
        // Replaces the kind of demo conversations too, as they draw on the same configured counts.
        conversation.kind = kinds.choose(preferred);
        conversation.lastActivity = QAScaleHistory::lastActivity(now, i);
        conversation.unread = i % 9 == 0;
        conversation.favorite = i < 2;
        fixture.conversations.append(std::move(conversation));
    }

    const qint64 budget = count > 0 ? std::min(configuration.benchmarkMessageCount, messageLimit) : 0;
    std::vector<qint64> seedCounts;
    for (const QList<ChatMessage> &messages : seeds)
        seedCounts.push_back(messages.size());
    std::vector<qint64> targets = targetCounts(configuration, budget, count);
    keepSeeds(targets, seedCounts, budget);

    std::vector<QList<ChatMessage>> keptSeeds;
    QStringList leadingIDs;
    for (std::size_t c = 0; c < seeds.size(); ++c) {
        const Conversation &conversation = fixture.conversations.at(qsizetype(c));
        // Keeps the oldest seeds and drops the newest. Three kept seeds are then timed 3, 2 and 1
        // seconds before the last activity, after the newest synthetic message, which is 5 × (3 +
        // 1) = 20 seconds before it.
        QList<ChatMessage> kept = seeds[c].mid(0, qsizetype(targets[c]));
        for (qsizetype k = 0; k < kept.size(); ++k)
            kept[k].createdAt = conversation.lastActivity.addingSeconds(-double(kept.size() - k));
        leadingIDs.append(conversation.id);
        keptSeeds.push_back(std::move(kept));
    }
    fixture.messages = QAScaleHistory(now, std::move(leadingIDs), std::move(keptSeeds), targets,
                                      demo.demoAccount().id, demo.demoAccount().name);
    co_return fixture;
}

} // namespace orvane
