#include "../GatedChatService.h"

#include <random>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

Conversation kindAt(const QString &id, Conversation::Kind kind, double activity, bool unread = false) {
    Conversation c = conversation(id);
    c.kind = kind;
    c.lastActivity = Timestamp{activity};
    c.unread = unread;
    return c;
}

} // namespace

TEST(SidebarOrder, SteppingGoesToTheNextUnreadConversationAndWrapsAround) {
    const QStringList order{"A", "B", "C", "D"};
    struct Case {
        const char *name;
        QSet<QString> unread;
        std::optional<QString> selected;
        int offset;
        std::optional<QString> expected;
    };
    const QList<Case> cases{
        {"next from C", {"B", "D"}, "C", +1, "D"},
        {"previous from C", {"B", "D"}, "C", -1, "B"},
        {"next from D wraps", {"B", "D"}, "D", +1, "B"},
        {"previous from D", {"B", "D"}, "D", -1, "B"},
        {"next without selection", {"B", "D"}, std::nullopt, +1, "B"},
        {"previous without selection", {"B", "D"}, std::nullopt, -1, "D"},
        {"a read selection keeps its place", {"B", "D"}, "A", -1, "D"},
        {"a selection outside the order counts as none", {"B", "D"}, "Z", +1, "B"},
        {"only the selection is unread", {"C"}, "C", +1, std::nullopt},
        {"only the selection is unread, backwards", {"C"}, "C", -1, std::nullopt},
        {"nothing unread and a selection", {}, "C", +1, std::nullopt},
        {"nothing unread and no selection", {}, std::nullopt, -1, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppModel::adjacentConversation(order, c.unread, c.selected, c.offset), c.expected) << c.name;
}

// Single steps walk out from the selection; they must land where stepping through the whole
// cycle of candidates does, repeated ids and selections outside the order included.
TEST(SidebarOrder, ASingleStepLandsWhereTheWholeCycleSays) {
    const auto throughCycle = [](const QStringList &order, const QSet<QString> &unread,
                                 const std::optional<QString> &selected, int offset) -> std::optional<QString> {
        QStringList candidates;
        for (const QString &id : order) {
            if (unread.contains(id) || id == selected)
                candidates.append(id);
        }
        if (candidates.isEmpty() || (selected && candidates.count(*selected) == candidates.size()))
            return std::nullopt;
        qsizetype index = selected ? candidates.indexOf(*selected) : -1;
        if (index < 0)
            index = offset > 0 ? -1 : 0;
        const qsizetype count = candidates.size();
        return candidates.at(((index + offset) % count + count) % count);
    };
    std::mt19937 random(7);
    const QStringList letters{"A", "B", "C", "D", "E"};
    const auto pick = [&](int bound) { return int(std::uniform_int_distribution<int>(0, bound - 1)(random)); };
    for (int round = 0; round < 2000; ++round) {
        QStringList order;
        for (int i = pick(7); i > 0; --i)
            order.append(letters.at(pick(5)));
        QSet<QString> unread;
        for (const QString &letter : letters) {
            if (pick(3) == 0)
                unread.insert(letter);
        }
        const std::optional<QString> selected =
            pick(6) == 0 ? std::nullopt : std::optional<QString>(pick(6) == 0 ? "Z" : letters.at(pick(5)));
        for (const int offset : {-1, 1}) {
            ASSERT_EQ(AppModel::adjacentConversation(order, unread, selected, offset),
                      throughCycle(order, unread, selected, offset))
                << order.join(',').toStdString() << " unread " << QStringList(unread.cbegin(), unread.cend()).join(',').toStdString()
                << " selected " << selected.value_or("none").toStdString() << " offset " << offset;
        }
    }
}

class SidebarOrderModel : public ModelTest {};

TEST_F(SidebarOrderModel, TheOrderIsTheSidebarsWithEverySpaceIncluded) {
    defaults->setInteger("visibleSpaceLimit", 1);
    auto model = makeModel();
    model->setConversations({kindAt("dm", Conversation::Kind::direct, 50), kindAt("s1", Conversation::Kind::space, 10),
                             kindAt("s2", Conversation::Kind::space, 30), kindAt("held", Conversation::Kind::group, 5),
                             kindAt("u", Conversation::Kind::direct, 1, true)});
    model->setSidebarHeldUnreadID("held");

    EXPECT_EQ(model->sidebarEntries(), (QStringList{"held", "u", "s2", "s1", "dm"}));
}

TEST_F(SidebarOrderModel, StartUpOpensTheRememberedConversationElseTheFirstInSidebarOrder) {
    auto model = makeModel();
    EXPECT_EQ(model->restoreLastSelection(), std::nullopt);

    model->setAccount(account());
    model->setConversations({kindAt("spaces/A", Conversation::Kind::direct, 1),
                             kindAt("spaces/B", Conversation::Kind::direct, 9)});
    EXPECT_EQ(model->restoreLastSelection(), "spaces/B") << "newest activity first, not list order";
    defaults->setString("lastSelectedConversation.users/1", "spaces/A");
    EXPECT_EQ(model->restoreLastSelection(), "spaces/A");
    defaults->setString("lastSelectedConversation.users/2", "spaces/B");
    EXPECT_EQ(model->restoreLastSelection(), "spaces/A") << "each account remembers its own";
    defaults->setString("lastSelectedConversation.users/1", "spaces/gone");
    EXPECT_EQ(model->restoreLastSelection(), "spaces/B");

    defaults->setString("lastSelectedConversation.users/1", "spaces/A");
    model->setIsDemo(true);
    EXPECT_EQ(model->restoreLastSelection(), "spaces/B") << "the demo remembers nothing";
}

class AdjacentSelection : public GatedSessionTest {};

TEST_F(AdjacentSelection, TheUnreadStepsSelectInSidebarOrderAndNothingElseMoves) {
    startSession(false);
    model->setAccount(account());
    // In the background nothing is marked read on opening, and each has a message, so the unread
    // flags stay as set.
    model->isApplicationActive = [] { return false; };
    for (const QString id : {"spaces/B", "spaces/D"})
        chat->pages.append({{id, std::nullopt, std::nullopt}, Page<ChatMessage>{{message(id + "/messages/1", id)}, {}}});
    // Sidebar order: the unread conversations first, each section newest first.
    model->setConversations({kindAt("spaces/A", Conversation::Kind::direct, 40),
                             kindAt("spaces/B", Conversation::Kind::direct, 30, true),
                             kindAt("spaces/C", Conversation::Kind::space, 20),
                             kindAt("spaces/D", Conversation::Kind::direct, 10, true)});
    const auto step = [&](int offset) {
        const qint64 before = model->selectionVersion;
        model->selectAdjacentConversation(offset);
        if (model->selectionVersion != before) {
            EXPECT_TRUE(waitUntil([&] { return !model->isLoadingConversation(); }));
        }
        EXPECT_TRUE(waitUntil([&] { return !model->identityTask || model->identityTask->isFinished(); }));
        return model->selectedID();
    };
    EXPECT_EQ(step(+1), "spaces/B");
    EXPECT_EQ(step(+1), "spaces/D");
    EXPECT_EQ(step(+1), "spaces/B");
    EXPECT_EQ(step(-1), "spaces/D");

    model->editConversations([](QList<Conversation> &list) {
        for (Conversation &conversation : list)
            conversation.unread = false;
    });
    const qint64 before = model->selectionVersion;
    EXPECT_EQ(step(+1), "spaces/D");
    EXPECT_EQ(model->selectionVersion, before);
}
