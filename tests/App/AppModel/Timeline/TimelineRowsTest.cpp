/*
 * Checks the chunked row storage behind a timeline snapshot. Copies of a snapshot share their
 * chunks until one of them changes, and the change may then copy only the chunk it falls in.
 * Expected rows are built as plain lists beside the snapshot, so contents and sharing are judged
 * separately. Sizes are given relative to the chunk size to reach the edges between chunks.
 */
#include "App/AppModel/Timeline/TimelineSnapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace orvane;

namespace {

constexpr qsizetype kChunk = TimelineRows::kChunkSize;

// The id comes from the number, so rows made at different positions are never equal.
ChatMessage message(qsizetype n, const QString &text = QStringLiteral("hello")) {
    ChatMessage listed;
    listed.id = QStringLiteral("spaces/A/messages/%1").arg(n);
    listed.spaceID = QStringLiteral("spaces/A");
    listed.text = text;
    return listed;
}

QList<ChatMessage> history(qsizetype count) {
    QList<ChatMessage> messages;
    for (qsizetype n = 0; n < count; ++n)
        messages.append(message(n));
    return messages;
}

// The rows as one plain list, built apart from the snapshot's own storage.
QList<TimelineRow> plainRows(const QList<ChatMessage> &messages) {
    QList<TimelineRow> rows;
    // These messages have no replies and no render ids, so a row carries a count of 0 and renders
    // under its message's id.
    for (const ChatMessage &listed : messages)
        rows.append(TimelineRow{listed, 0, listed.id});
    return rows;
}

// Reads by index alone, so a fault in the iterators can't hide one in the storage.
QList<TimelineRow> rowList(const TimelineRows &rows) {
    QList<TimelineRow> list;
    for (qsizetype i = 0; i < rows.size(); ++i)
        list.append(rows[i]);
    return list;
}

} // namespace

TEST(TimelineRows, AChangeToACopyReachesOnlyTheCopyAndCopiesOnlyItsChunk) {
    struct Case {
        const char *name;
        qsizetype count;
        // Changes `messages` the way `change` changes the copy; returns the row it touched.
        std::function<qsizetype(QList<ChatMessage> &messages, TimelineSnapshot &copy)> change;
    };
    // The new message takes the next free number as its id and lands in the last row, which is the
    // one reported as touched.
    const auto append = [](QList<ChatMessage> &messages, TimelineSnapshot &copy) {
        const ChatMessage sent = message(messages.size(), QStringLiteral("sent"));
        messages.append(sent);
        EXPECT_TRUE(copy.appendMessage(sent, {}));
        return messages.size() - 1;
    };
    const auto replaceAt = [](qsizetype row) {
        return [row](QList<ChatMessage> &messages, TimelineSnapshot &copy) {
            ChatMessage edited = messages.at(row);
            edited.text = QStringLiteral("edited");
            // Runs before the list is changed, because the snapshot needs the message as it was to
            // find the row.
            EXPECT_TRUE(copy.replaceMessage(messages.at(row), edited, {}));
            messages[row] = edited;
            return row;
        };
    };
    // With 2 * kChunk rows, an append starts a third chunk and all the old rows stay shared. With
    // five more, the last chunk has room, so it is copied and its five old rows stop being shared.
    // In the last case, row 3 * kChunk + 4 is the final one, in a chunk of only five.
    const QList<Case> cases{
        {"an append after a full chunk", 2 * kChunk, append},
        {"an append into a chunk with room", 2 * kChunk + 5, append},
        {"a replace in the first chunk", 3 * kChunk + 5, replaceAt(7)},
        {"a replace in a middle chunk", 3 * kChunk + 5, replaceAt(kChunk + 1)},
        {"a replace in the last chunk", 3 * kChunk + 5, replaceAt(3 * kChunk + 4)},
    };
    for (const Case &c : cases) {
        const QList<ChatMessage> before = history(c.count);
        const TimelineSnapshot original(before, {});
        TimelineSnapshot copy = original;
        QList<ChatMessage> after = before;
        const qsizetype touched = c.change(after, copy);

        // The original must not see the change, even though it shared every chunk with the copy a
        // moment ago.
        EXPECT_EQ(rowList(original.rows()), plainRows(before)) << c.name;
        EXPECT_EQ(rowList(copy.rows()), plainRows(after)) << c.name;
        EXPECT_EQ(copy.rows(), TimelineSnapshot(after, {}).rows()) << c.name;
        EXPECT_FALSE(copy.rows() == original.rows()) << c.name;
        // An append leaves the copy one row longer, so only rows present in both are compared.
        for (qsizetype i = 0; i < std::min(original.rows().size(), copy.rows().size()); ++i)
            ASSERT_EQ(copy.rows().sharesRow(original.rows(), i), i / kChunk != touched / kChunk) << c.name << " row " << i;
    }
}

TEST(TimelineRows, IteratesEveryRowForwardAndBack) {
    // One full chunk and three rows, so that both directions have to cross a chunk edge and stop
    // inside a partly filled chunk.
    const QList<ChatMessage> messages = history(kChunk + 3);
    const TimelineSnapshot snapshot(messages, {});
    const QList<TimelineRow> forward(snapshot.rows().cbegin(), snapshot.rows().cend());
    EXPECT_EQ(forward, plainRows(messages));
    QList<TimelineRow> backward(snapshot.rows().crbegin(), snapshot.rows().crend());
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    EXPECT_EQ(snapshot.rows().constLast().id(), messages.constLast().id);
}
