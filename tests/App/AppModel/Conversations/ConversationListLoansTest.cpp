/*
 * Checks how a list can be edited in place although several views hold it too. QList shares its
 * storage between copies and duplicates it on a write when anyone else still refers to it. Views
 * therefore register a way to reach their list, lend it for the time of the edit, and afterwards
 * share the edited list and hear which position changed and what stood there before. When someone
 * who is not registered also holds the list, the edit copies it and the views keep the old one.
 */
#include "App/AppModel/ModelTestSupport.h"

#include "App/AppModel/Conversations/ConversationListLoans.h"

namespace orvane::modeltest {
namespace {

// A view keeping the list: what it holds and what it was told.
struct Holder {
    // Its lifetime bounds the registration: once it is destroyed, the holder is no longer asked
    // for its list.
    QObject owner;
    QList<Conversation> list;
    QList<std::pair<qsizetype, QString>> told;

    // Both callbacks capture this, so a holder must stay at its address while it is registered.
    void lendTo(ConversationListLoans &loans) {
        loans.add(&owner, [this] { return &list; },
                  [this](qsizetype position, const Conversation &before) { told.append({position, before.title}); });
    }
};

class ConversationListLoansTest : public ModelTest {
protected:
    void rename(qsizetype position, const QString &title) {
        loans.edit(list, position, [&](Conversation &edited) { edited.title = title; });
    }
    QList<Conversation> list{conversation("spaces/A", "Alpha"), conversation("spaces/B", "Beta"),
                             conversation("spaces/C", "Gamma")};
    ConversationListLoans loans;
};

TEST_F(ConversationListLoansTest, HoldersLendTheListSoThatAnEditInPlaceCopiesNothing) {
    Holder sidebar, palette, copy, empty;
    for (Holder *holder : {&sidebar, &palette, &copy, &empty})
        holder->lendTo(loans);
    // All four holders are registered, but only two share the storage. One has equal contents in
    // storage of its own and one is empty, so holders must be told apart by storage and not by
    // content.
    sidebar.list = list;
    palette.list = list;
    copy.list = QList<Conversation>(list.cbegin(), list.cend());
    // constData() reads the address without detaching; data() would copy the shared list and spoil
    // the comparison.
    const Conversation *storage = list.constData();

    rename(1, "Renamed");

    EXPECT_EQ(list.constData(), storage) << "edited where it stands";
    EXPECT_EQ(list.at(1).title, "Renamed");
    for (Holder *holder : {&sidebar, &palette}) {
        // The holders share the edited storage again, so they show the new title without a copy of
        // their own.
        EXPECT_TRUE(holder->list.isSharedWith(list));
        EXPECT_EQ(holder->told, (QList<std::pair<qsizetype, QString>>{{1, "Beta"}}));
    }
    EXPECT_EQ(copy.list.at(1).title, "Beta") << "a list of its own is not touched";
    EXPECT_TRUE(copy.told.isEmpty());
    EXPECT_TRUE(empty.list.isEmpty());
    EXPECT_TRUE(empty.told.isEmpty());
}

TEST_F(ConversationListLoansTest, AnyOtherReferenceMakesTheEditCopyAndHoldersKeepTheListAsItWas) {
    Holder sidebar;
    sidebar.lendTo(loans);
    sidebar.list = list;
    // This copy is not registered, so nobody can ask for it back, and a write in place would
    // change it unseen.
    const QList<Conversation> elsewhere = list;

    rename(0, "Renamed");

    EXPECT_FALSE(list.isSharedWith(elsewhere));
    EXPECT_EQ(list.at(0).title, "Renamed");
    EXPECT_TRUE(sidebar.list.isSharedWith(elsewhere));
    EXPECT_EQ(sidebar.list.at(0).title, "Alpha");
    // Its list still shows the old title, so it must not be told of an edit that it does not hold.
    EXPECT_TRUE(sidebar.told.isEmpty());
}

TEST_F(ConversationListLoansTest, AHolderGoneIsNoLongerAsked) {
    int asked = 0;
    {
        QObject owner;
        loans.add(&owner, [&asked] {
            ++asked;
            // A null list means that the holder has nothing to lend; the edit must go through all
            // the same.
            return static_cast<QList<Conversation> *>(nullptr);
        }, [](qsizetype, const Conversation &) {});
        rename(0, "Once");
        // Proves that the holder was asked while its owner lived, without which the unchanged
        // count below would show nothing.
        ASSERT_EQ(asked, 1);
    }
    rename(0, "Twice");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(list.at(0).title, "Twice");
}

} // namespace
} // namespace orvane::modeltest
