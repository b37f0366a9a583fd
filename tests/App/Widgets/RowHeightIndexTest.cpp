/*
 * Runs a row-height index beside a plain vector of the same heights and requires the two to agree
 * on count, row tops, heights, offset lookups and total. Each edit is made to both, and
 * expectMatchesSums then adds the vector up from the start. One test mixes edits at random from a
 * fixed seed; another adds blocks of several sizes at the end.
 */
#include "App/Widgets/RowHeightIndex.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <utility>

namespace orvane {
namespace {

// Checks every offset lookup against plain sums, including the edges of every row.
void expectMatchesSums(const RowHeightIndex &index, const std::vector<int> &heights) {
    ASSERT_EQ(index.count(), int(heights.size()));
    qint64 top = 0;
    for (int row = 0; row < int(heights.size()); ++row) {
        ASSERT_EQ(index.top(row), top) << "row " << row;
        ASSERT_EQ(index.height(row), heights[std::size_t(row)]);
        // A row owns the offsets from its top up to, but not including, the next top. With heights
        // 5, 7 and 11, row 1 answers for 5 to 11 and row 2 for 12 to 22, and 23 is past the end.
        // This needs heights of at least 1, since an empty row owns no offset.
        ASSERT_EQ(index.rowAt(top), row);
        ASSERT_EQ(index.rowAt(top + heights[std::size_t(row)] - 1), row);
        top += heights[std::size_t(row)];
    }
    EXPECT_EQ(index.totalHeight(), top);
    EXPECT_EQ(index.rowAt(top), -1);
    EXPECT_EQ(index.rowAt(-1), -1);
}

TEST(RowHeightIndexTest, EmptyIndexHasNoRowsAtAnyOffset) {
    RowHeightIndex index;
    EXPECT_EQ(index.totalHeight(), 0);
    EXPECT_EQ(index.rowAt(0), -1);
}

TEST(RowHeightIndexTest, AgreesWithPlainSumsThroughEveryKindOfChange) {
    // Rows of many heights, and rows nearly all of one height (a list between a few headings),
    // where rows shifted in the middle mostly keep the height that stood at their place.
    const std::vector<std::pair<const char *, std::function<int(std::mt19937 &)>>> kinds = {
        {"varied", [](std::mt19937 &random) { return std::uniform_int_distribution<int>(1, 300)(random); }},
        {"mostly one height", [](std::mt19937 &random) { return random() % 50 == 0 ? 22 : 40; }},
    };
    for (const auto &[name, height] : kinds) {
        SCOPED_TRACE(name);
        // The fixed seed repeats the same edits on each run, so a reported step number can be
        // reached again.
        std::mt19937 random(18);
        std::vector<int> heights;
        RowHeightIndex index;
        for (int step = 0; step < 400; ++step) {
            const int count = int(heights.size());
            const int choice = int(random() % 6);
            // An empty list can only grow: some branches below take a remainder by count, which
            // must not be zero.
            if (choice == 0 || count == 0) {
                const int h = height(random);
                heights.push_back(h);
                index.append(h);
            } else if (choice == 1) {
                // The remainder by count + 1 lets the row equal count, which inserts after the
                // last row.
                const int row = int(random() % std::uint32_t(count + 1));
                const std::vector<int> added{height(random), height(random)};
                heights.insert(heights.begin() + row, added.begin(), added.end());
                index.insert(row, added);
            } else if (choice == 2) {
                const int row = int(random() % std::uint32_t(count));
                // Clamped to the rows that are left: at row 9 of 10 only one can go.
                const int removed = std::min(count - row, 1 + int(random() % 3));
                heights.erase(heights.begin() + row, heights.begin() + row + removed);
                index.remove(row, removed);
            } else if (choice == 3) {
                // Dropping rows at the end takes the shrinking path.
                const int removed = std::min(count, 2);
                heights.resize(std::size_t(count - removed));
                index.remove(count - removed, removed);
            } else if (choice == 4) {
                const int row = int(random() % std::uint32_t(count));
                heights[std::size_t(row)] = height(random);
                index.setHeight(row, heights[std::size_t(row)]);
            } else {
                const int appended = 1 + int(random() % 5);
                for (int i = 0; i < appended; ++i)
                    heights.push_back(height(random));
                index.insert(count, std::vector<int>(heights.end() - appended, heights.end()));
            }
            // A fatal failure in the helper ends only the helper; this wrapper ends the test too,
            // before later steps build on a wrong state.
            ASSERT_NO_FATAL_FAILURE(expectMatchesSums(index, heights)) << "step " << step;
        }
    }
    RowHeightIndex index;
    index.assign({5, 7, 11});
    expectMatchesSums(index, {5, 7, 11});
}

TEST(RowHeightIndexTest, ManyRowsAddedAtTheEndAtOnceKeepEverySum) {
    // Old and new sizes on both sides of powers of two, where the new nodes cover old rows.
    for (const int kept : {0, 1, 5, 8, 13, 64}) {
        for (const int added : {1, 3, 8, 20, 51}) {
            std::vector<int> heights;
            // Heights from 1 to 90 that differ between neighbours: 1, 38, 75, 22 and so on, so a
            // sum that takes in a wrong row shows.
            for (int row = 0; row < kept + added; ++row)
                heights.push_back(1 + (row * 37) % 90);
            RowHeightIndex index;
            index.assign(std::vector<int>(heights.begin(), heights.begin() + kept));
            index.insert(kept, std::vector<int>(heights.begin() + kept, heights.end()));
            SCOPED_TRACE(testing::Message() << kept << " rows, " << added << " added");
            expectMatchesSums(index, heights);
        }
    }
}

} // namespace
} // namespace orvane
