#include "App/AppModel/Conversations/SidebarEntries.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace orvane;

namespace {

using Kind = Conversation::Kind;

Conversation row(const QString &id, Kind kind, double activity, bool unread = false, bool favorite = false) {
    Conversation conversation;
    conversation.id = id;
    conversation.title = id;
    conversation.kind = kind;
    conversation.lastActivity = Timestamp{activity};
    conversation.unread = unread;
    conversation.favorite = favorite;
    return conversation;
}

// The rows as their ids, with each heading's separation and the toggle's state written out.
QStringList layout(const SidebarEntries &entries) {
    QStringList rows;
    for (const SidebarEntries::Entry &entry : entries.entries()) {
        if (const auto *header = std::get_if<SidebarEntries::Header>(&entry.value))
            rows.append((header->separated ? QStringLiteral("—") : QString()) + header->title);
        else if (const Conversation *conversation = entry.conversation())
            rows.append(conversation->id);
        else if (const auto *toggle = std::get_if<SidebarEntries::SpacesToggle>(&entry.value))
            rows.append(QStringLiteral("toggle %1%2").arg(toggle->hiddenCount).arg(toggle->expanded ? " open" : ""));
    }
    return rows;
}

// Also checks that the keyboard's order is the order of the conversation rows, and that each
// list position leads to the row showing it (none for a position left out).
QStringList layout(const QList<Conversation> &conversations, std::optional<QString> selected = std::nullopt,
                   qint64 limit = 8, bool expanded = false, std::optional<QString> held = std::nullopt) {
    const SidebarEntries entries(conversations, selected, limit, expanded, held);
    QStringList rowIDs;
    std::vector<qsizetype> rowOfPosition(std::size_t(conversations.size()), -1);
    for (qsizetype row = 0; row < entries.count(); ++row) {
        if (const Conversation *conversation = entries.conversation(row)) {
            rowIDs.append(conversation->id);
            rowOfPosition[std::size_t(conversation - entries.conversations().constData())] = row;
        }
    }
    EXPECT_EQ(SidebarEntries::conversationIDs(conversations, selected, limit, expanded, held), rowIDs);
    EXPECT_EQ(SidebarEntries::firstConversationID(conversations, held),
              rowIDs.isEmpty() ? std::nullopt : std::optional<QString>(rowIDs.constFirst()));
    for (qsizetype position = -1; position <= conversations.size(); ++position) {
        const bool listed = position >= 0 && position < conversations.size();
        EXPECT_EQ(entries.rowOf(position), listed ? rowOfPosition[std::size_t(position)] : -1) << position;
    }
    return layout(entries);
}

} // namespace

TEST(SidebarEntries, EveryConversationLandsInOneSectionInItsOrder) {
    const QList<Conversation> conversations{
        row("d1", Kind::direct, 10),
        row("fav2", Kind::space, 50, false, true),
        row("g1", Kind::group, 30),
        row("u1", Kind::direct, 20, true),
        row("fav1", Kind::direct, 90, true, true),
        row("s1", Kind::space, 40),
        row("d2", Kind::direct, 60),
        row("u2", Kind::space, 70, true),
    };
    EXPECT_EQ(layout(conversations), (QStringList{"Favorites", "fav2", "fav1",         // list order
                                                  "—Unread", "u2", "u1",               // activity order
                                                  "—Spaces", "s1",                     //
                                                  "—Direct messages", "d2", "d1",      //
                                                  "—Group conversations", "g1"}));
    EXPECT_TRUE(layout({}).isEmpty());
    EXPECT_EQ(layout({row("d1", Kind::direct, 1)}), (QStringList{"Direct messages", "d1"}))
        << "the first heading is never separated, whichever section opens the list";
}

TEST(SidebarEntries, EqualActivityKeepsTheListOrderAndAppsGoByKind) {
    Conversation app = row("app", Kind::direct, 5);
    app.isAppConversation = true;
    EXPECT_EQ(layout({row("b", Kind::direct, 5), app, row("a", Kind::direct, 5), row("c", Kind::direct, 6)}),
              (QStringList{"Direct messages", "c", "b", "app", "a"}));
}

TEST(SidebarEntries, TheHeldConversationStaysUnderUnreadUnlessItIsAFavourite) {
    const QList<Conversation> conversations{row("a", Kind::direct, 3), row("held", Kind::space, 2),
                                            row("u", Kind::group, 1, true)};
    EXPECT_EQ(layout(conversations, "held", 8, false, "held"),
              (QStringList{"Unread", "held", "u", "—Direct messages", "a"}));

    QList<Conversation> favorite = conversations;
    favorite[1].favorite = true;
    EXPECT_EQ(layout(favorite, "held", 8, false, "held"),
              (QStringList{"Favorites", "held", "—Unread", "u", "—Direct messages", "a"}));
}

TEST(SidebarEntries, TheSpacesLimitHidesTheRestBehindTheToggle) {
    QList<Conversation> spaces;
    for (int i = 1; i <= 5; ++i)
        spaces.append(row(QStringLiteral("s%1").arg(i), Kind::space, 100 - i));
    spaces.append(row("unread", Kind::space, 1, true));

    struct Case {
        const char *name;
        std::optional<QString> selected;
        qint64 limit;
        bool expanded;
        QStringList spacesSection;
    };
    const QList<Case> cases{
        {"limit 2", std::nullopt, 2, false, {"s1", "s2", "toggle 3"}},
        {"the selected fourth space stays", "s4", 2, false, {"s1", "s2", "s4", "toggle 2"}},
        {"expanded", std::nullopt, 2, true, {"s1", "s2", "s3", "s4", "s5", "toggle 0 open"}},
        {"limit 0 shows all", std::nullopt, 0, false, {"s1", "s2", "s3", "s4", "s5"}},
        {"limit 0 expanded", std::nullopt, 0, true, {"s1", "s2", "s3", "s4", "s5"}},
        {"a negative limit is 1", std::nullopt, -3, false, {"s1", "toggle 4"}},
        {"no more spaces than the limit", std::nullopt, 5, false, {"s1", "s2", "s3", "s4", "s5"}},
        {"a selected direct message changes nothing", "d", 2, false, {"s1", "s2", "toggle 3"}},
    };
    for (const Case &c : cases) {
        const QStringList rows = layout(spaces, c.selected, c.limit, c.expanded);
        const QStringList expected = QStringList{"Unread", "unread", "—Spaces"} + c.spacesSection;
        EXPECT_EQ(rows, expected) << c.name;
    }
}

// Lists long enough to be worked on in chunks: the keyboard's order over every space is still the
// order of the rows (checked by `layout`).
TEST(SidebarEntries, TheKeyboardOrderOfALongListIsTheOrderOfItsRows) {
    constexpr int count = 40'000;
    const auto make = [](int i, double activity) {
        const Kind kinds[] = {Kind::direct, Kind::group, Kind::space};
        return row(QStringLiteral("spaces/%1").arg(i, 6, 10, QLatin1Char('0')), kinds[(i * 7) % 3], activity,
                   i % 11 == 0, i % 97 == 5);
    };
    QList<Conversation> newestFirst;
    QList<Conversation> scattered;
    QList<Conversation> newestFirstInHalves;
    for (int i = 0; i < count; ++i) {
        // Runs of equal times, so that ties keep the list's order.
        newestFirst.append(make(i, double(count - i / 3)));
        scattered.append(make(i, double((i * 7'919) % 1'000)));
        // Each half newest first, the second half newer than the first.
        newestFirstInHalves.append(make(i, double(i < count / 2 ? count - i : 2 * count - i)));
    }
    struct Case {
        const char *name;
        const QList<Conversation> &conversations;
        std::optional<QString> held;
    };
    const Case cases[] = {
        {"newest first", newestFirst, std::nullopt},
        {"newest first, a read conversation held", newestFirst, QStringLiteral("spaces/000004")},
        {"in no order", scattered, std::nullopt},
        {"in no order, a read conversation held", scattered, QStringLiteral("spaces/000004")},
        {"newest first in each half only", newestFirstInHalves, std::nullopt},
    };
    for (const Case &c : cases) {
        const QStringList rows = layout(c.conversations, c.held, 8, true, c.held);
        EXPECT_EQ(rows.size(), count + 6) << c.name << ": every conversation once, five headings and the toggle";
    }
}

TEST(SidebarEntries, EntriesAreIdentifiedByWhatTheyShow) {
    const Conversation conversation = row("spaces/AAA", Kind::space, 1, false, true);
    const SidebarEntries::Entry header{SidebarEntries::Header{"Favorites", false}};
    const SidebarEntries::Entry item{conversation};
    const SidebarEntries::Entry toggle{SidebarEntries::SpacesToggle{3, false}};
    EXPECT_EQ(header.id(), "header:Favorites");
    EXPECT_EQ(item.id(), "conversation:spaces/AAA");
    EXPECT_EQ(toggle.id(), "spaces-toggle");
    EXPECT_EQ((SidebarEntries::Entry{SidebarEntries::SpacesToggle{0, true}}).id(), "spaces-toggle");

    EXPECT_EQ(header, (SidebarEntries::Entry{SidebarEntries::Header{"Favorites", false}}));
    EXPECT_NE(header, (SidebarEntries::Entry{SidebarEntries::Header{"Favorites", true}}));
    Conversation renamed = conversation;
    renamed.title = "Renamed";
    EXPECT_NE(item, SidebarEntries::Entry{renamed}) << "a conversation row compares the whole record";
    EXPECT_NE(toggle, (SidebarEntries::Entry{SidebarEntries::SpacesToggle{3, true}}));
}

// Rows built under one held conversation stand for another only when both builds give the same
// rows: holding an unread conversation or a favourite places nothing differently.
TEST(SidebarEntries, AnotherHeldConversationReusesTheRowsOnlyWhenTheyStayAlike) {
    QList<Conversation> conversations{row("read", Kind::space, 5), row("unread", Kind::space, 4, true),
                                      row("other unread", Kind::direct, 3, true),
                                      row("favourite", Kind::space, 2, false, true), row("dm", Kind::direct, 1)};
    const ConversationIndex positions(conversations);
    const std::optional<QString> none;
    const QList<std::optional<QString>> helds{none, "read", "unread", "other unread", "favourite", "unlisted"};
    for (const std::optional<QString> &builtWith : helds) {
        const SidebarEntries built(conversations, std::nullopt, 8, false, builtWith);
        for (const std::optional<QString> &held : helds) {
            const SidebarEntries wanted(conversations, std::nullopt, 8, false, held);
            EXPECT_EQ(built.heldAlike(held, positions), layout(built) == layout(wanted))
                << builtWith.value_or("none").toStdString() << " → " << held.value_or("none").toStdString();
        }
    }
    const SidebarEntries built(conversations, std::nullopt, 8, false, none);
    EXPECT_TRUE(built.builtFrom(conversations, 8, false));
    EXPECT_FALSE(built.builtFrom(conversations, 7, false));
    EXPECT_FALSE(built.builtFrom(conversations, 8, true));
    QList<Conversation> copy = conversations;
    copy.detach();
    EXPECT_FALSE(built.builtFrom(copy, 8, false)) << "an equal list is another list";

    // With an id listed twice each copy would move: never counted alike.
    conversations.append(row("unread", Kind::direct, 0));
    const SidebarEntries repeated(conversations, std::nullopt, 8, false, none);
    EXPECT_FALSE(repeated.heldAlike(QStringLiteral("unread"), ConversationIndex(conversations)));
}

// Letting the held conversation go moves its row into its own section: the regrouped rows must be
// a fresh build's in every respect the sidebar asks of them, and only the rows that came, went
// or changed are named. Where more would change, there is no regrouping.
TEST(SidebarEntries, RegroupingUnderAnotherHeldConversationGivesAFreshBuild) {
    QList<Conversation> list{row("s1", Kind::space, 90), row("held space", Kind::space, 85), row("s2", Kind::space, 80),
                             row("s3", Kind::space, 70), row("held dm", Kind::direct, 55), row("d1", Kind::direct, 50),
                             row("held group", Kind::group, 45), row("g1", Kind::group, 40),
                             row("old space", Kind::space, 5), row("u1", Kind::direct, 60, true),
                             row("u2", Kind::space, 30, true), row("fav", Kind::group, 3, false, true)};
    const QList<Conversation> onlyOneUnread = list.first(9);
    QList<Conversation> loneGroup = list;
    loneGroup.remove(7);
    struct Case {
        const char *name;
        const QList<Conversation> &conversations;
        qint64 limit;
        bool expanded;
        std::optional<QString> heldBefore;
        std::optional<QString> heldAfter;
        std::optional<QString> selected;
        bool regrouped;
        std::vector<qsizetype> removed;
        std::vector<qsizetype> inserted;
        std::vector<qsizetype> changed;
    };
    const QList<Case> cases{
        {"a direct message", list, 2, false, "held dm", std::nullopt, "d1", true, {4}, {10}, {}},
        {"a group", list, 2, false, "held group", std::nullopt, "d1", true, {4}, {13}, {}},
        {"a space within the folded limit pushes the last one out", list, 2, false, "held space", std::nullopt, "d1",
         true, {3, 8}, {7}, {8}},
        {"the pushed space stays while selected", list, 2, false, "held space", std::nullopt, "s2", true, {3}, {7}, {}},
        {"a space past the folded limit is hidden", list, 2, false, "old space", std::nullopt, "d1", true, {5}, {}, {8}},
        {"and shown while it is the selection", list, 2, false, "old space", std::nullopt, "old space", true, {5},
         {8}, {}},
        {"unfolded, every space is shown", list, 2, true, "held space", std::nullopt, "d1", true, {3}, {7}, {}},
        {"no limit", list, 0, false, "old space", std::nullopt, "d1", true, {5}, {10}, {}},
        {"let go for another unread one", list, 2, false, "held dm", "u1", "u1", true, {4}, {10}, {}},
        {"still unread: nothing moves", list, 2, false, "u2", std::nullopt, "d1", false, {}, {}, {}},
        {"a favourite: nothing moves", list, 2, false, "fav", std::nullopt, "d1", false, {}, {}, {}},
        {"gone from the list: nothing moves", list, 2, false, "gone", std::nullopt, "d1", false, {}, {}, {}},
        {"the same one held again", list, 2, false, "held dm", "held dm", "held dm", false, {}, {}, {}},
        {"a read conversation comes to be held", list, 2, false, std::nullopt, "d1", "d1", false, {}, {}, {}},
        {"the Unread section empties", onlyOneUnread, 2, false, "held dm", std::nullopt, "d1", false, {}, {}, {}},
        {"the Groups section appears", loneGroup, 2, false, "held group", std::nullopt, "d1", false, {}, {}, {}},
        {"the spaces come to fold", list, 4, false, "held space", std::nullopt, "d1", false, {}, {}, {}},
    };
    // Each case's rows are made in the memory of the rows the case before made, of another shape.
    SidebarEntries::Storage memory;
    for (const Case &c : cases) {
        const ConversationIndex positions(c.conversations);
        const SidebarEntries before(c.conversations, c.selected, c.limit, c.expanded, c.heldBefore);
        std::optional<SidebarEntries::Regrouped> regrouped =
            before.regroupedHolding(c.heldAfter, c.selected, positions, memory);
        ASSERT_EQ(regrouped.has_value(), c.regrouped) << c.name;
        if (!regrouped)
            continue;
        const SidebarEntries fresh(c.conversations, c.selected, c.limit, c.expanded, c.heldAfter);
        const SidebarEntries &after = regrouped->entries;
        EXPECT_EQ(layout(after), layout(fresh)) << c.name;
        for (qsizetype position = 0; position < c.conversations.size(); ++position) {
            EXPECT_EQ(after.rowOf(position), fresh.rowOf(position)) << c.name << " position " << position;
            EXPECT_EQ(after.selectionMovesRows(position), fresh.selectionMovesRows(position))
                << c.name << " position " << position;
        }
        EXPECT_TRUE(after.heldAlike(c.heldAfter, positions)) << c.name;
        EXPECT_EQ(regrouped->removed, c.removed) << c.name;
        EXPECT_EQ(regrouped->inserted, c.inserted) << c.name;
        EXPECT_EQ(regrouped->changed, c.changed) << c.name;
        memory = std::move(regrouped->entries).takeStorage();
    }
}

TEST(SidebarEntries, ConversationIDsAreEqualOnlyWhenEveryCodeUnitIs) {
    struct Case {
        QString a;
        QString b;
        bool same;
    };
    const QList<Case> cases{
        {"spaces/AAA1", "spaces/AAA1", true},
        {"spaces/AAA1", "spaces/AAA2", false},
        {"spaces/AXA1", "spaces/AAA1", false},  // the same last code unit
        {"spaces/AAA", "spaces/AAA1", false},
        {"", "", true},
        {"", "spaces/A", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SidebarEntries::sameConversationID(c.a, c.b), c.same) << c.a.toStdString() << " / " << c.b.toStdString();
        EXPECT_EQ(SidebarEntries::sameConversationID(c.b, c.a), c.same) << c.b.toStdString() << " / " << c.a.toStdString();
    }
}

TEST(SidebarEntries, EditsInPlaceAreFollowedOnlyWhileEveryRowStays) {
    const QList<Conversation> list{row("s1", Kind::space, 90),          row("s2", Kind::space, 80),
                                   row("old space", Kind::space, 5),    row("d1", Kind::direct, 50),
                                   row("held", Kind::direct, 40, true), row("u1", Kind::group, 60, true),
                                   row("fav", Kind::group, 3, false, true)};
    using Edit = std::function<void(Conversation &)>;
    struct Case {
        const char *name;
        std::vector<std::pair<qsizetype, Edit>> edits;
        // The rows given back, or none when the edits must be refused.
        std::optional<std::vector<qsizetype>> rows;
    };
    const auto rename = [](Conversation &c) { c.title = QStringLiteral("Renamed"); };
    const QList<Case> cases{
        {"nothing edited", {}, std::vector<qsizetype>{}},
        {"a new title", {{1, rename}}, std::vector<qsizetype>{7}},
        {"two conversations", {{0, rename}, {3, [](Conversation &c) { c.subtitle = QStringLiteral("hi"); }}},
         std::vector<qsizetype>{6, 10}},
        {"a space past the folded limit has no row", {{2, rename}}, std::vector<qsizetype>{}},
        {"the held conversation read", {{4, [](Conversation &c) { c.unread = false; }}}, std::vector<qsizetype>{4}},
        {"a newest root message", {{3, [](Conversation &c) { c.newestRootAt = Timestamp{49}; }}},
         std::vector<qsizetype>{10}},
        {"read: leaves Unread", {{5, [](Conversation &c) { c.unread = false; }}}, std::nullopt},
        {"unread: joins Unread", {{3, [](Conversation &c) { c.unread = true; }}}, std::nullopt},
        {"newer activity", {{1, [](Conversation &c) { c.lastActivity = Timestamp{95}; }}}, std::nullopt},
        {"a favourite", {{3, [](Conversation &c) { c.favorite = true; }}}, std::nullopt},
        {"another kind", {{3, [](Conversation &c) { c.kind = Kind::group; }}}, std::nullopt},
        {"another id", {{3, [](Conversation &c) { c.id = QStringLiteral("d2"); }}}, std::nullopt},
        {"one follows, one moves", {{0, rename}, {5, [](Conversation &c) { c.unread = false; }}}, std::nullopt},
        {"outside the list", {{7, rename}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SidebarEntries entries(list, QStringLiteral("d1"), 2, false, QStringLiteral("held"));
        QList<Conversation> edited = list;
        std::vector<qsizetype> positions;
        for (const auto &[position, edit] : c.edits) {
            positions.push_back(position);
            if (position < edited.size())
                edit(edited[position]);
        }
        const QStringList before = layout(entries);
        const std::optional<std::vector<qsizetype>> rows = entries.followEdits(edited, positions);
        ASSERT_EQ(rows.has_value(), c.rows.has_value()) << c.name;
        if (!rows) {
            EXPECT_TRUE(entries.conversations().isSharedWith(list)) << c.name;
            EXPECT_EQ(layout(entries), before) << c.name;
            continue;
        }
        EXPECT_EQ(*rows, *c.rows) << c.name;
        EXPECT_TRUE(entries.conversations().isSharedWith(edited)) << c.name;
        const SidebarEntries fresh(edited, QStringLiteral("d1"), 2, false, QStringLiteral("held"));
        ASSERT_EQ(entries.count(), fresh.count()) << c.name;
        for (qsizetype r = 0; r < fresh.count(); ++r)
            EXPECT_TRUE(SidebarEntries::sameEntry(entries, r, fresh, r)) << c.name << " row " << r;
    }
}
