/*
 * Checks the record of single edits that lets the keeper of an older list catch up without
 * comparing everything. A test notes the version, changes the list through the model and asks
 * which positions were edited since that version. The answer is a list of positions, an empty list
 * when nothing changed, or no value when the older list cannot be followed. Edits of one
 * conversation are recorded by position, while any other change of the list cuts the record off.
 */
#include "App/AppModel/ModelTestSupport.h"

#include "App/AppModel/Conversations/ConversationEdits.h"

namespace orvane::modeltest {
namespace {

using Positions = std::optional<std::vector<qsizetype>>;

class ConversationEditsTest : public ModelTest {
protected:
    void SetUp() override {
        model = makeModel();
        // Three conversations, so that edits at 0 and 2 leave position 1 as one that must not be
        // reported.
        model->setConversations({conversation("spaces/A", "Alpha"), conversation("spaces/B", "Beta"),
                                 conversation("spaces/C", "Gamma")});
    }
    // Goes through editConversation, the path that records a position; setting the list instead
    // would count as a change of the whole.
    void rename(qsizetype position, const QString &title) {
        model->editConversation(position, [&](Conversation &edited) { edited.title = title; });
    }
    std::unique_ptr<AppModel> model;
};

TEST_F(ConversationEditsTest, SingleEditsAreRememberedUntilTheWholeListChanges) {
    const ConversationEdits &edits = model->conversationEdits;
    const quint64 listed = edits.version();
    int changes = 0;
    QObject::connect(model.get(), &AppModel::conversationsChanged, [&] { ++changes; });

    rename(2, "Renamed");
    const quint64 afterOne = edits.version();
    rename(0, "First");
    rename(2, "Again");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(model->conversations().at(2).title, "Again");
    // The edits came at 2, 0 and 2, yet the positions are in ascending order and each is named
    // once.
    EXPECT_EQ(edits.positionsEditedSince(listed), Positions(std::vector<qsizetype>{0, 2}));
    // The edit at 2 made before this version does not count, but the later one at 2 does.
    EXPECT_EQ(edits.positionsEditedSince(afterOne), Positions(std::vector<qsizetype>{0, 2}));
    // Asked from the current version the answer is an empty list, which means "nothing to do" and
    // not "cannot be followed".
    EXPECT_EQ(edits.positionsEditedSince(edits.version()), Positions(std::vector<qsizetype>{}));
    EXPECT_EQ(model->conversationPosition("spaces/C"), std::optional<qsizetype>(2));

    // Any other change: lists from before it cannot be followed, the list after it can.
    for (const auto &change : std::vector<std::function<void()>>{
             [&] { model->editConversations([](QList<Conversation> &list) { list.removeLast(); }); },
             [&] { model->setConversations({conversation("spaces/D", "Delta")}); }}) {
        // Taken anew in each round, so the second round starts after the first one's single edit.
        const quint64 before = edits.version();
        change();
        EXPECT_EQ(edits.positionsEditedSince(before), std::nullopt);
        const quint64 after = edits.version();
        rename(0, "Edited");
        EXPECT_EQ(edits.positionsEditedSince(after), Positions(std::vector<qsizetype>{0}));
    }
}

TEST_F(ConversationEditsTest, AChangeAnObserverMakesDuringAnEditIsAChangeOfTheWholeList) {
    const quint64 listed = model->conversationEdits.version();
    bool first = true;
    QObject::connect(model.get(), &AppModel::conversationsChanged, model.get(), [&] {
        // The flag is cleared before the list is set, because setting it signals again and would
        // otherwise call this observer without end.
        if (std::exchange(first, false))
            model->setConversations({conversation("spaces/D", "Delta")});
    });
    // The observer replaces the list while this edit is still being announced. Position 0 then
    // belongs to another conversation, so reporting it would mislead whoever holds the older list.
    rename(0, "Renamed");
    EXPECT_EQ(model->conversationEdits.positionsEditedSince(listed), std::nullopt);
}

TEST_F(ConversationEditsTest, OnlyTheLatestEditsAreRemembered) {
    const ConversationEdits &edits = model->conversationEdits;
    const quint64 listed = edits.version();
    rename(1, "Oldest");
    const quint64 afterOldest = edits.version();
    // Makes exactly as many edits as are remembered, at positions 0, 2, 0, 2 and so on. Position 1
    // is left out, so it could only be reported through the oldest edit.
    for (std::size_t i = 0; i < ConversationEdits::kMostRemembered; ++i)
        rename(qsizetype(i % 2) * 2, QString::number(i));
    EXPECT_EQ(edits.positionsEditedSince(listed), std::nullopt);
    // From here on exactly the remembered number of edits was made, so this is the furthest
    // version back that can still be answered.
    EXPECT_EQ(edits.positionsEditedSince(afterOldest), Positions(std::vector<qsizetype>{0, 2}));
    EXPECT_EQ(edits.positionsEditedSince(edits.version() + 1), std::nullopt) << "a version not reached yet";
}

} // namespace
} // namespace orvane::modeltest
