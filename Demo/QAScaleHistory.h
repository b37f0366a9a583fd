#pragma once

#include "Chat/ChatMessage.h"
#include "Platform/Timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace orvane {

// The messages of a QA scale fixture, made when they are asked for instead of held: built at
// once, 100,000 messages held some 75 MB for the whole run. A position counts in the fixture's
// order: grouped by conversation in conversation order, oldest first within each. Copies share
// one description that never changes, so they may be read on any thread.
class QAScaleHistory final {
public:
    // Where a conversation's messages sit.
    struct Range {
        qsizetype start = 0;
        qsizetype count = 0;
    };

    // No messages.
    QAScaleHistory();
    // Conversation c gets targets[c] messages, timed back from now − 30 × c seconds: first the
    // synthetic ones, then its kept seeds (whose times are taken as they are). The first
    // conversations are named by `leadingConversationIDs`, the rest are synthetic; the seeds
    // belong to the leading ones, in their order. `ownID` and `ownName` sign every fourth message.
    QAScaleHistory(Timestamp now, QStringList leadingConversationIDs, std::vector<QList<ChatMessage>> keptSeeds,
                   const std::vector<qint64> &targets, const QString &ownID, const QString &ownName);

    // The last activity of conversation `index` of a fixture made at `now`.
    [[nodiscard]] static Timestamp lastActivity(Timestamp now, qsizetype index);
    // The number the synthetic conversation `index` goes by: index + 1, at least five digits.
    [[nodiscard]] static QString syntheticNumber(qsizetype index);
    // The id of the synthetic conversation `index`.
    [[nodiscard]] static QString syntheticConversationID(qsizetype index);

    [[nodiscard]] qsizetype size() const;
    [[nodiscard]] ChatMessage at(qsizetype position) const;
    // The messages at positions start … start + count − 1, which must exist.
    [[nodiscard]] QList<ChatMessage> mid(qsizetype start, qsizetype count) const;
    [[nodiscard]] QList<ChatMessage> toList() const;
    // The text of the message at `position`, without making the rest of it.
    [[nodiscard]] QString text(qsizetype position) const;
    // The messages of the conversation whose id is exactly `spaceID`; empty when there is none.
    [[nodiscard]] Range rangeOf(const QString &spaceID) const;
    // The position of the message whose id is exactly `messageID`.
    [[nodiscard]] std::optional<qsizetype> positionOf(const QString &messageID) const;
    // The positions, ascending, of the messages of the conversation whose id is exactly `spaceID`
    // that belong to the thread `threadID` (a seed's thread compared canonically), found without
    // making the conversation's other messages.
    [[nodiscard]] QList<qsizetype> threadPositions(const QString &spaceID, const QString &threadID) const;

    [[nodiscard]] bool isSharedWith(const QAScaleHistory &other) const {
        return m_description == other.m_description;
    }

private:
    struct Description;

    [[nodiscard]] qsizetype conversationAt(qsizetype position) const;
    [[nodiscard]] std::optional<qsizetype> conversationIndex(const QString &spaceID) const;
    // Appends the messages of conversation `c` from its message `from` up to, not including, `to`.
    void appendMessages(QList<ChatMessage> &messages, qsizetype c, qsizetype from, qsizetype to) const;

    std::shared_ptr<const Description> m_description;
};

} // namespace orvane
