/*
 * Checks the sidebar's rows, both in a bare SidebarListModel and inside a shown SidebarView. The
 * model's update compares new entries with the shown rows, while moveSelection and refoldSpaces
 * edit the rows in place and return false when they leave them as they are. The results are
 * compared with a model built fresh from the same input, and ReplayedRows replays the signals to
 * prove that a listening view would end up with the same rows. The view tests add timing, clicks,
 * accessibility, menus and the header and footer.
 */
#include "App/AppModel/ModelTestSupport.h"

#include "App/Sidebar/SidebarEntryRow.h"
#include "App/Sidebar/SidebarListModel.h"
#include "App/Sidebar/SidebarView.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/SystemColors.h"
#include "App/Sidebar/ConnectionDot.h"
#include "App/Widgets/AvatarView.h"
#include "App/Widgets/RowListView.h"
#include "support/AccessibleRows.h"
#include "support/AsyncTestHelpers.h"
#include "support/Screenshot.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace orvane {
namespace {

using namespace modeltest;
using Kind = Conversation::Kind;

// The title is the last piece of the id, so "spaces/held space" is titled "held space". A higher
// activity means a newer conversation, which stands earlier in its section; the tests choose the
// numbers to fix the order.
Conversation item(const QString &id, Kind kind, double activity, bool unread = false) {
    Conversation c = conversation(id, id.section(u'/', -1));
    c.kind = kind;
    c.lastActivity = Timestamp{activity};
    c.unread = unread;
    return c;
}

// Ids carry their row type, as in "header:Spaces", "conversation:spaces/a" and "spaces-toggle", so
// one list shows sections, conversations and folding at once.
QStringList rowIDs(const SidebarListModel &rows) {
    QStringList ids;
    for (int i = 0; i < rows.rowCount(); ++i)
        ids.append(rows.row(i).entry.id());
    return ids;
}

class Sidebar : public ModelTest {
protected:
    void SetUp() override {
        model = makeModel();
        // Records the id and does nothing else: a click in these tests leaves the model's
        // selection where it was.
        operations.selectConversation = [this](QString id) -> QCoro::Task<void> {
            selected.append(id);
            co_return;
        };
        operations.toggleFavorite = [this](QString id) { model->toggleFavorite(id); };
    }
    SidebarView &makeSidebar(std::function<void()> openSettings = {}) {
        sidebar = std::make_unique<SidebarView>(*model, operations, urlOpener, std::move(openSettings));
        // The sidebar must be shown, as a hidden one puts off its updates, and it needs a size for
        // its rows to be laid out and scrolled.
        sidebar->resize(224, 600);
        sidebar->show();
        runPendingEvents();
        return *sidebar;
    }

    std::unique_ptr<AppModel> model;
    ModelOperations operations;
    QStringList selected;
    // Declared last and so destroyed first, before the model and operations it was made from.
    std::unique_ptr<SidebarView> sidebar;
};

TEST(SidebarRows, EqualityComparesModelEntrySelectionAndScaleButNotTheToggle) {
    int model1 = 0;
    int model2 = 0;
    // The two integers only lend distinct addresses. Nothing may read through these pointers, so
    // the equality under test has to compare the model by address.
    const auto *a = reinterpret_cast<const AppModel *>(&model1);
    const auto *b = reinterpret_cast<const AppModel *>(&model2);
    const SidebarEntries::Entry entry{item("spaces/A", Kind::space, 1)};
    const SidebarEntryRow row{a, entry, false, 1.0, [] {}};
    // The two toggles are lambdas of different types and still the rows are equal, so the toggle
    // takes no part.
    EXPECT_EQ(row, (SidebarEntryRow{a, entry, false, 1.0, [] {}}));
    EXPECT_NE(row, (SidebarEntryRow{b, entry, false, 1.0, {}}));
    EXPECT_NE(row, (SidebarEntryRow{a, entry, true, 1.0, {}}));
    EXPECT_NE(row, (SidebarEntryRow{a, entry, false, 1.1, {}}));
}

TEST(SidebarRows, WebLinksCarryTheIdsLastPieceAsOnePathSegment) {
    const QUrl origin(QStringLiteral("https://chat.google.com"));
    struct Case {
        QString id;
        Kind kind;
        std::optional<QString> link;
    };
    // A space links to /room/, a direct message or group to /dm/, with whatever follows the last
    // slash. Characters that would end or split the path are escaped: "a?b#c d%" becomes
    // "a%3Fb%23c%20d%25". A piece of ".." would be read as a step up the path, and an empty one
    // names nothing, so both give no link.
    const QList<Case> cases{
        {"spaces/AAAA", Kind::space, "https://chat.google.com/room/AAAA"},
        {"spaces/AAAA", Kind::direct, "https://chat.google.com/dm/AAAA"},
        {"spaces/AAAA", Kind::group, "https://chat.google.com/dm/AAAA"},
        {"AAAA", Kind::space, "https://chat.google.com/room/AAAA"},
        {"spaces/a?b#c d%", Kind::space, "https://chat.google.com/room/a%3Fb%23c%20d%25"},
        {"spaces/..", Kind::space, std::nullopt},
        {"", Kind::space, std::nullopt},
        {"///", Kind::space, std::nullopt},
    };
    for (const Case &c : cases) {
        Conversation conversation = item(c.id, c.kind, 1);
        conversation.id = c.id;
        const std::optional<QUrl> url = SidebarEntryRow::webURL(conversation, origin);
        EXPECT_EQ(url ? std::optional<QString>(url->toString(QUrl::FullyEncoded)) : std::nullopt, c.link)
            << c.id.toStdString();
    }
}

TEST_F(Sidebar, ASelectionChangeRedrawsTwoRowsAndRevealsTheSelectedRow) {
    // Falling activities keep d0 to d59 in order. With the section header that makes 61 rows, and
    // d55 stands at row 56, far below d0.
    QList<Conversation> list;
    for (int i = 0; i < 60; ++i)
        list.append(item(QStringLiteral("spaces/d%1").arg(i), Kind::direct, 1000 - i));
    model->setConversations(list);
    model->setSelectedID(QStringLiteral("spaces/d0"));
    makeSidebar();
    ASSERT_EQ(sidebar->rows().rowCount(), 61);

    QSignalSpy changed(&sidebar->rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&sidebar->rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&sidebar->rows(), &QAbstractItemModel::rowsRemoved);
    model->setSelectedID(QStringLiteral("spaces/d55"));
    runPendingEvents();
    // One change for the row that lost the selection and one for the row that gained it. An
    // insertion or removal here would mean that rows were replaced for a mere selection.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    const QModelIndex row = sidebar->rows().index(sidebar->rows().indexOf("conversation:spaces/d55"));
    EXPECT_TRUE(sidebar->list()->viewport()->rect().contains(sidebar->list()->visualRect(row)))
        << "scrolled to the selected row";

    model->setSelectedID(QStringLiteral("spaces/unlisted"));
    runPendingEvents();
    EXPECT_EQ(changed.count(), 3) << "only the old row lost its selection";
}

// A view's copy of the rows, kept by replaying the model's announcements on the rows shown
// before: an inserted row is read from the model as it is announced, so that what the model
// answers between announcements is checked too.
class ReplayedRows {
public:
    // Takes the rows as shown now, each marked as kept. Construct it after the first build and
    // before the change under test, or the change goes unseen. The connections hang on m_context
    // and end with this object, so several can follow one model in turn.
    explicit ReplayedRows(SidebarListModel &rows) {
        for (int row = 0; row < rows.rowCount(); ++row)
            m_shown.append({rows.row(row), false});
        QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this, &rows](const QModelIndex &, int first, int last) {
                             // The model's count must already fit when the signal arrives, and fit
                             // this one range: a model that applied two removals before announcing
                             // the first would fail the comparison here.
                             m_shown.remove(first, last - first + 1);
                             replaced += last - first + 1;
                             EXPECT_EQ(m_shown.size(), rows.rowCount());
                         });
        QObject::connect(&rows, &QAbstractItemModel::rowsInserted, &m_context,
                         [this, &rows](const QModelIndex &, int first, int last) {
                             // Ascending order matters, as each insert shifts the rows after it.
                             // The copy is marked as inserted because it was read after the change
                             // and so needs no separate change announcement.
                             for (int row = first; row <= last; ++row)
                                 m_shown.insert(row, {rows.row(row), true});
                             replaced += last - first + 1;
                             EXPECT_EQ(m_shown.size(), rows.rowCount());
                         });
        // Takes the first row of the range alone, so the model is expected to announce changes row
        // by row. The numbers are not shifted by later insertions or removals, so changes have to
        // be announced after those, in final positions.
        QObject::connect(&rows, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex &from, const QModelIndex &) { m_changed.append(from.row()); });
    }

    // The replayed rows must be those of `fresh`, and exactly the kept rows that differ from it
    // must have been announced as changed.
    void expectRowsOf(const SidebarListModel &fresh, const std::string &name) {
        ASSERT_EQ(m_shown.size(), fresh.rowCount()) << name;
        QList<int> differing;
        for (int row = 0; row < fresh.rowCount(); ++row) {
            // A kept row is still the copy from before the change, so where it differs from the
            // fresh one, a view must have been told to redraw it. An inserted row was read anew
            // and has to match outright.
            const auto &[shown, inserted] = m_shown.at(row);
            EXPECT_EQ(shown.entry.id(), fresh.row(row).entry.id()) << name << " row " << row;
            if (inserted)
                EXPECT_EQ(shown, fresh.row(row)) << name << " inserted row " << row;
            else if (!(shown == fresh.row(row)))
                differing.append(row);
        }
        // Announcements may come in any order, so they are sorted to match the ascending
        // `differing`. Duplicates stay: a row announced twice fails, as does a change announced
        // for a row that is the same or was just inserted.
        std::sort(m_changed.begin(), m_changed.end());
        EXPECT_EQ(m_changed, differing) << name;
    }

    // Counts removals and insertions alike, so a row that moves counts 2.
    qsizetype replaced = 0;

private:
    QObject m_context;
    QList<std::pair<SidebarEntryRow, bool>> m_shown;
    QList<int> m_changed;
};

// A selection moved over the shown rows must leave them as a rebuild would: where a space past the
// folded limit comes or goes, only its row comes or goes; where the toggle would go, the move is
// refused and a rebuild does it.
TEST(SidebarRows, AMovedSelectionGivesTheRowsOfARebuild) {
    // Spaces holds s1, s2, s3 and s4: u1 is unread, held stands under Unread by the held id, and
    // fav is a favourite. With the limit of 2, s1 and s2 are shown and two are behind the toggle,
    // unless the selection brings one of them out.
    QList<Conversation> list{item("spaces/s1", Kind::space, 90), item("spaces/s2", Kind::space, 80),
                             item("spaces/s3", Kind::space, 70), item("spaces/s4", Kind::space, 60),
                             item("spaces/d1", Kind::direct, 50), item("spaces/g1", Kind::group, 40),
                             item("spaces/u1", Kind::space, 30, true), item("spaces/held", Kind::space, 10),
                             item("spaces/fav", Kind::space, 5)};
    list[8].favorite = true;
    const std::optional<QString> held = QStringLiteral("spaces/held");
    const auto entries = [&](const std::optional<QString> &selected, bool expanded, qint64 limit = 2) {
        return SidebarEntries(list, selected, limit, expanded, held);
    };
    const auto id = [](const char *text) { return text ? std::optional<QString>(QString::fromLatin1(text)) : std::nullopt; };
    const auto indexOf = [](const QList<Conversation> &conversations) {
        // The lambda owns the index through the shared pointer, so the reference it returns stays
        // good as long as a copy of the lambda lives.
        return [index = std::make_shared<ConversationIndex>(conversations)]() -> const ConversationIndex & {
            return *index;
        };
    };
    struct Case {
        const char *from;
        const char *to;
        bool expanded;
        bool moved;
        // Rows taken out and put in.
        qsizetype replaced = 0;
        qint64 limit = 2;
    };
    // From s3 to s4 the first goes back behind the toggle and the second comes out, hence 2. From
    // d1 to s4 with a limit of 3, s4 is the one hidden space: showing it leaves the toggle nothing
    // to unfold, so the move is refused.
    const QList<Case> cases{
        {"spaces/d1", "spaces/g1", false, true},
        {"spaces/g1", nullptr, false, true},
        {nullptr, "spaces/unlisted", false, true},
        {"spaces/s1", "spaces/s2", false, true},
        {"spaces/d1", "spaces/s2", false, true},    // within the limit
        {"spaces/d1", "spaces/u1", false, true},    // unread, not in Spaces
        {"spaces/d1", "spaces/held", false, true},  // held under Unread
        {"spaces/d1", "spaces/fav", false, true},   // a favourite
        {"spaces/d1", "spaces/s3", false, true, 1}, // past the folded limit: a row comes
        {"spaces/s4", "spaces/d1", false, true, 1}, // and one goes
        {"spaces/s3", "spaces/s4", false, true, 2},
        {"spaces/s4", nullptr, false, true, 1},
        {"spaces/s2", "spaces/s3", false, true, 1},
        {"spaces/d1", "spaces/s4", false, false, 0, 3}, // the last hidden space: the toggle would go
        {"spaces/d1", "spaces/s3", true, true},     // unfolded, every space is shown
        {"spaces/s3", "spaces/s4", true, true},
    };
    for (const Case &c : cases) {
        const std::string name = std::string(c.from ? c.from : "none") + " → " + (c.to ? c.to : "none");
        SidebarListModel moved;
        moved.update(nullptr, entries(id(c.from), c.expanded, c.limit), id(c.from), 1.0);
        ReplayedRows replayed(moved);
        QSignalSpy changed(&moved, &QAbstractItemModel::dataChanged);
        const bool took =
            moved.moveSelection(nullptr, list, indexOf(list), c.limit, c.expanded, held, id(c.to), 1.0);
        EXPECT_EQ(took, c.moved) << name;
        // After a refusal the caller falls back to update, which compares with the shown rows, so
        // a move given up halfway would leave it a wrong start.
        if (!took) {
            EXPECT_EQ(changed.count() + replayed.replaced, 0) << "a refused move changes nothing";
            continue;
        }
        SidebarListModel rebuilt;
        rebuilt.update(nullptr, entries(id(c.to), c.expanded, c.limit), id(c.to), 1.0);
        replayed.expectRowsOf(rebuilt, name);
        EXPECT_EQ(replayed.replaced, c.replaced) << name;
        EXPECT_EQ(moved.selectedRows(), rebuilt.selectedRows()) << name;
    }

    SidebarListModel rows;
    // The refusals below share one start: d1 selected, limit 2, folded, scale 1. Each call departs
    // from that build in one condition: the list's storage, the limit or the scale.
    rows.update(nullptr, entries(id("spaces/d1"), false), id("spaces/d1"), 1.0);
    QList<Conversation> copy = list;
    // A copied QList shares its data until written to. detach gives this one its own storage,
    // which leaves it equal in value but no longer the list the rows were built from.
    copy.detach();
    EXPECT_FALSE(rows.moveSelection(nullptr, copy, indexOf(copy), 2, false, held, id("spaces/g1"), 1.0)) << "an equal list is another list";
    EXPECT_FALSE(rows.moveSelection(nullptr, list, indexOf(list), 3, false, held, id("spaces/g1"), 1.0));
    EXPECT_FALSE(rows.moveSelection(nullptr, list, indexOf(list), 2, false, held, id("spaces/g1"), 1.1));

    // A repeated id may stand in more than one row: the rows are built anew.
    list.append(item("spaces/d1", Kind::direct, 1));
    rows.update(nullptr, entries(id("spaces/g1"), false), id("spaces/g1"), 1.0);
    EXPECT_FALSE(rows.moveSelection(nullptr, list, indexOf(list), 2, false, held, id("spaces/d1"), 1.0));
}

TEST_F(Sidebar, AssistiveTechnologyReadsTheRowsAndWhichOneIsSelected) {
    // Headers count as rows: Unread, a, Spaces, b, Direct messages and c are rows 0 to 5, so b is
    // row 3 and c row 5.
    model->setConversations({item("spaces/a", Kind::space, 3, true), item("spaces/b", Kind::space, 2),
                             item("spaces/c", Kind::direct, 1)});
    model->setSelectedID(QStringLiteral("spaces/b"));
    makeSidebar();
    // The same interface is asked again after each change, so it has to read the current rows and
    // not those of the first query.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(sidebar->list());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(accessibleNames(*list), (QStringList{"Unread", "a", "Spaces", "b", "Direct messages", "c"}));
    EXPECT_EQ(list->child(1)->text(QAccessible::Description), "Unread");
    EXPECT_EQ(list->child(3)->role(), QAccessible::ListItem);
    EXPECT_EQ(list->indexOfChild(list->child(3)), 3);
    EXPECT_EQ(list->child(3)->parent(), list);
    EXPECT_EQ(accessiblySelectedRows(*list), QList<int>{3});

    model->setSelectedID(QStringLiteral("spaces/c"));
    runPendingEvents();
    EXPECT_EQ(accessiblySelectedRows(*list), QList<int>{5}) << "the selection moved";

    // Rows come and go above the selection: the selected state stays with its conversation.
    model->setConversations({item("spaces/n", Kind::direct, 9), item("spaces/b", Kind::space, 2),
                             item("spaces/c", Kind::direct, 1)});
    runPendingEvents();
    EXPECT_EQ(accessibleNames(*list), (QStringList{"Spaces", "b", "Direct messages", "n", "c"}));
    EXPECT_EQ(accessiblySelectedRows(*list), QList<int>{4});

    model->setSelectedID(std::nullopt);
    runPendingEvents();
    EXPECT_TRUE(accessiblySelectedRows(*list).isEmpty());
}

// A new list's announcements, replayed on the shown rows, must give the rows of a fresh build,
// and announce as changed exactly the kept rows that differ; a row that moved past the others
// is taken out and put back alone.
TEST(SidebarRows, ANewListIsAnnouncedAsTheRowsThatCameWentOrChanged) {
    // The first build has 12 rows: Unread with u1 and u2, Spaces with s1 and s2, Direct messages
    // with d1 to d3, Group conversations with g1. The limit of 0 passed below means no limit, so
    // there is no toggle to account for.
    const QList<Conversation> base{item("spaces/s1", Kind::space, 90), item("spaces/s2", Kind::space, 80),
                                   item("spaces/d1", Kind::direct, 70), item("spaces/d2", Kind::direct, 60),
                                   item("spaces/d3", Kind::direct, 50), item("spaces/g1", Kind::group, 40),
                                   item("spaces/u1", Kind::space, 30, true), item("spaces/u2", Kind::direct, 20, true)};
    struct Case {
        const char *name;
        std::function<void(QList<Conversation> &)> change;
        std::optional<QString> selected;
        qsizetype replacedRows;  // removed plus inserted
    };
    // A single moved row costs 2, its removal and its insertion. When no single move explains the
    // difference, the whole span between the first and last differing rows is replaced. Moving
    // both d3 and u1 leaves just the first header and the last two rows in place: 9 rows out and 9
    // in give 18. A new favourites section at the top takes 5 out and puts 6 in, giving 11.
    const QList<Case> cases{
        {"read, back into its section", [](QList<Conversation> &l) { l[7].unread = false; }, std::nullopt, 2},
        {"newest, to the top of its section", [](QList<Conversation> &l) { l[4].lastActivity = Timestamp{100}; },
         std::nullopt, 2},
        {"to the top, renamed, selected", [](QList<Conversation> &l) {
             l[4].lastActivity = Timestamp{100};
             l[4].title = "New name";
         }, "spaces/d3", 2},
        {"past a neighbour, which is renamed and selected", [](QList<Conversation> &l) {
             l[2].lastActivity = Timestamp{55};
             l[3].title = "Other";
         }, "spaces/d2", 2},
        {"two swap", [](QList<Conversation> &l) { l[1].lastActivity = Timestamp{95}; }, std::nullopt, 2},
        {"a section appears", [](QList<Conversation> &l) { l[0].favorite = true; }, std::nullopt, 11},
        {"a section goes", [](QList<Conversation> &l) { l[5].kind = Kind::direct; }, std::nullopt, 1},
        {"two move", [](QList<Conversation> &l) {
             l[4].lastActivity = Timestamp{100};
             l[6].lastActivity = Timestamp{10};
         }, std::nullopt, 18},
        {"nothing moves, one renamed", [](QList<Conversation> &l) { l[3].title = "Renamed"; }, std::nullopt, 0},
    };
    for (const Case &c : cases) {
        QList<Conversation> after = base;
        c.change(after);
        SidebarListModel rows;
        // The selection is the same before and after, so what differs is due to the list alone; in
        // the third case d3 is selected from the start.
        rows.update(nullptr, SidebarEntries(base, c.selected, 0, false, std::nullopt), c.selected, 1.0);
        ReplayedRows replayed(rows);
        rows.update(nullptr, SidebarEntries(after, c.selected, 0, false, std::nullopt), c.selected, 1.0);

        SidebarListModel fresh;
        fresh.update(nullptr, SidebarEntries(after, c.selected, 0, false, std::nullopt), c.selected, 1.0);
        replayed.expectRowsOf(fresh, c.name);
        EXPECT_EQ(replayed.replaced, c.replacedRows) << c.name;
    }
}

// Rows of the same list under another held conversation or selection (leaving a conversation
// that was held under Unread): only the rows that came, went or moved are taken out and put in,
// however long the sections between them, whether the new rows are compared with the shown ones
// or the one moving row is moved in place, as the sidebar does where it can.
TEST(SidebarRows, ReleasingTheHeldConversationMovesOnlyItsRow) {
    QList<Conversation> list{item("spaces/s1", Kind::space, 90), item("spaces/held space", Kind::space, 85),
                             item("spaces/s2", Kind::space, 80), item("spaces/s3", Kind::space, 70),
                             item("spaces/held dm", Kind::direct, 55), item("spaces/d1", Kind::direct, 50),
                             item("spaces/g1", Kind::group, 40), item("spaces/old space", Kind::space, 5),
                             item("spaces/held favourite", Kind::group, 3)};
    list.last().favorite = true;
    // Thirty unread direct messages, with activities from 60 down to 31, make Unread long, and
    // held dm at 55 stands among them while held. A comparison that replaced the whole span
    // between its old and new place would show up as a large count.
    for (int i = 0; i < 30; ++i)
        list.append(item(QStringLiteral("spaces/u%1").arg(i), Kind::direct, 60 - i, true));
    // The same nine conversations without the unread ones: Unread then exists for the held
    // conversation alone, and goes with it.
    QList<Conversation> onlyHeldUnread = list.first(9);
    const auto id = [](const char *text) { return text ? std::optional<QString>(QString::fromLatin1(text)) : std::nullopt; };
    struct Case {
        const char *name;
        const QList<Conversation> &conversations;
        bool expanded;
        const char *heldBefore;
        const char *selectedBefore;
        const char *heldAfter;
        const char *selectedAfter;
        qsizetype replacedRows;
        bool inPlace;
    };
    // With the limit of 2, releasing held space (85) puts it between s1 (90) and s2 (80): it
    // leaves Unread, enters Spaces and pushes s2 out, hence 3. If s2 is selected it stays, hence
    // 2. Old space (5) falls behind the toggle on release, hence 1. The last three cases are left
    // to update: a section header goes, a conversation comes to be held, or a second row appears
    // besides the moved one.
    const QList<Case> cases{
        {"a space back within the folded limit pushes the last shown space out", list, false, "spaces/held space",
         "spaces/held space", nullptr, "spaces/d1", 3, true},
        {"the pushed space stays while selected", list, false, "spaces/held space", "spaces/held space", nullptr,
         "spaces/s2", 2, true},
        {"a space past the folded limit leaves the list", list, false, "spaces/old space", "spaces/old space",
         nullptr, "spaces/d1", 1, true},
        {"and stays when selected again", list, false, "spaces/old space", "spaces/old space", nullptr,
         "spaces/old space", 2, true},
        {"unfolded, every space is shown", list, true, "spaces/held space", "spaces/held space", nullptr,
         "spaces/d1", 2, true},
        {"a direct message, while an unread one is held", list, false, "spaces/held dm", "spaces/held dm",
         "spaces/u3", "spaces/u3", 2, true},
        {"the held id gone from the list", list, false, "spaces/gone", "spaces/d1", nullptr, "spaces/d1", 0, true},
        {"a favourite was never moved", list, false, "spaces/held favourite", "spaces/held favourite", nullptr,
         "spaces/g1", 0, true},
        {"the Unread section empties", onlyHeldUnread, false, "spaces/held dm", "spaces/held dm", nullptr,
         "spaces/g1", 3, false},
        {"a read conversation comes to be held", list, false, nullptr, "spaces/d1", "spaces/held dm",
         "spaces/held dm", 2, false},
        {"selecting a space past the folded limit", list, false, "spaces/held dm", "spaces/held dm", nullptr,
         "spaces/s3", 3, false},
    };
    for (const Case &c : cases) {
        const auto entries = [&](const char *held, const char *selected) {
            return SidebarEntries(c.conversations, id(selected), 2, c.expanded, id(held));
        };
        SidebarListModel rows;
        rows.update(nullptr, entries(c.heldBefore, c.selectedBefore), id(c.selectedBefore), 1.0);
        ReplayedRows replayed(rows);
        rows.update(nullptr, entries(c.heldAfter, c.selectedAfter), id(c.selectedAfter), 1.0);

        SidebarListModel fresh;
        fresh.update(nullptr, entries(c.heldAfter, c.selectedAfter), id(c.selectedAfter), 1.0);
        replayed.expectRowsOf(fresh, c.name);
        EXPECT_EQ(replayed.replaced, c.replacedRows) << c.name;

        // The second way, on rows of its own: moveSelection gets the list and the new ids and
        // changes the rows in place. After a refusal update does the work, and both ways must give
        // the same rows and the same count.
        SidebarListModel moved;
        moved.update(nullptr, entries(c.heldBefore, c.selectedBefore), id(c.selectedBefore), 1.0);
        ReplayedRows replayedMove(moved);
        const auto index = std::make_shared<ConversationIndex>(c.conversations);
        const bool inPlace = moved.moveSelection(nullptr, c.conversations, [&]() -> const ConversationIndex & { return *index; },
                                                 2, c.expanded, id(c.heldAfter), id(c.selectedAfter), 1.0);
        EXPECT_EQ(inPlace, c.inPlace) << c.name;
        if (!inPlace) {
            EXPECT_EQ(replayedMove.replaced, 0) << c.name << ": a refused move changes nothing";
            moved.update(nullptr, entries(c.heldAfter, c.selectedAfter), id(c.selectedAfter), 1.0);
        }
        replayedMove.expectRowsOf(fresh, std::string(c.name) + ", moved in place");
        EXPECT_EQ(replayedMove.replaced, c.replacedRows) << c.name << ", moved in place";
        EXPECT_EQ(moved.selectedRows(), fresh.selectedRows()) << c.name;
    }
}

// A new limit or folding, followed on the shown rows, must leave them as a fresh build with it
// would, and take out and put in only rows of the Spaces section; the rows it leaves must still
// follow a selection or a released conversation as a build's would.
TEST(SidebarRows, ANewSpaceLimitReplacesOnlyTheSpacesSection) {
    // Without a held id Spaces has seven: s1 to s6 and held. fav, u1 and u2 stand in other
    // sections and must not be touched, whatever the limit.
    QList<Conversation> list{item("spaces/fav", Kind::space, 95), item("spaces/s1", Kind::space, 90),
                             item("spaces/s2", Kind::space, 80), item("spaces/u1", Kind::space, 75, true),
                             item("spaces/s3", Kind::space, 70), item("spaces/s4", Kind::space, 60),
                             item("spaces/d1", Kind::direct, 55), item("spaces/s5", Kind::space, 50),
                             item("spaces/g1", Kind::group, 45), item("spaces/s6", Kind::space, 40),
                             item("spaces/held", Kind::space, 30), item("spaces/u2", Kind::direct, 20, true)};
    list[0].favorite = true;
    const QList<Conversation> withoutSpaces{item("spaces/d1", Kind::direct, 2), item("spaces/g1", Kind::group, 1)};
    const auto id = [](const char *text) { return text ? std::optional<QString>(QString::fromLatin1(text)) : std::nullopt; };
    struct Case {
        const char *name;
        const QList<Conversation> &conversations;
        const char *selected;
        const char *held;
        qint64 limitBefore;
        bool expandedBefore;
        qint64 limitAfter;
        bool expandedAfter;
        // Rows taken out and put in.
        qsizetype replaced;
    };
    // From 5 to 12, s6 and held come in and the toggle goes: 3. From 2 to 4 with s5 selected, s5
    // is already out, so s3 and s4 come in: 2. From 2 to no limit with s6 selected, s3, s4, s5 and
    // held come in and the toggle goes: 5. Unfolding keeps the toggle's row, which changes its
    // text, and brings in the five hidden spaces: 5 again.
    const QList<Case> cases{
        {"more spaces than the limit, then fewer", list, nullptr, nullptr, 5, false, 12, false, 3},
        {"fewer spaces than the limit, then more", list, nullptr, nullptr, 12, false, 5, false, 3},
        {"a raised limit, the selection past both", list, "spaces/s5", nullptr, 2, false, 4, false, 2},
        {"a lowered limit, the selection past both", list, "spaces/s5", nullptr, 4, false, 2, false, 2},
        {"the selection past the old limit only", list, "spaces/s3", nullptr, 2, false, 4, false, 1},
        {"the selection past the new limit only", list, "spaces/s3", nullptr, 4, false, 2, false, 1},
        {"the selection past the limit, then no limit", list, "spaces/s6", nullptr, 2, false, 0, false, 5},
        {"the selection outside the section", list, "spaces/d1", "spaces/held", 2, false, 3, false, 1},
        {"the held space selected under Unread", list, "spaces/held", "spaces/held", 3, false, 2, false, 1},
        {"no limit, then a limit", list, nullptr, nullptr, 0, false, 3, false, 5},
        {"unfolded, then folded by a new limit", list, "spaces/s6", nullptr, 2, true, 3, false, 3},
        {"folded, then unfolded", list, nullptr, nullptr, 2, false, 2, true, 5},
        {"a negative limit counts as one", list, nullptr, nullptr, -1, false, 1, false, 0},
        {"no toggle either side", list, nullptr, nullptr, 8, false, 20, false, 0},
        {"no spaces", withoutSpaces, nullptr, nullptr, 5, false, 12, false, 0},
    };
    for (const Case &c : cases) {
        const auto entries = [&](const char *selected, qint64 limit, bool expanded, const char *held) {
            return SidebarEntries(c.conversations, id(selected), limit, expanded, id(held));
        };
        const auto index = std::make_shared<ConversationIndex>(c.conversations);
        const auto listIndex = [&]() -> const ConversationIndex & { return *index; };
        SidebarListModel rows;
        rows.update(nullptr, entries(c.selected, c.limitBefore, c.expandedBefore, c.held), id(c.selected), 1.0);
        ReplayedRows replayed(rows);
        ASSERT_TRUE(rows.refoldSpaces(nullptr, c.conversations, listIndex, c.limitAfter, c.expandedAfter, 1.0))
            << c.name;
        SidebarListModel fresh;
        fresh.update(nullptr, entries(c.selected, c.limitAfter, c.expandedAfter, c.held), id(c.selected), 1.0);
        replayed.expectRowsOf(fresh, c.name);
        EXPECT_EQ(replayed.replaced, c.replaced) << c.name;
        EXPECT_EQ(rows.selectedRows(), fresh.selectedRows()) << c.name;
        EXPECT_FALSE(rows.refoldSpaces(nullptr, c.conversations, listIndex, c.limitAfter, c.expandedAfter, 1.0))
            << c.name << ": folded as asked already";

        // The refolded rows go on as a build's: the selection moves to the oldest space, and
        // the held conversation is let go.
        for (const auto &[selected, held] : {std::pair{"spaces/s6", c.held}, std::pair{"spaces/s6", (const char *)nullptr}}) {
            ReplayedRows followed(rows);
            // Either way is accepted here, as a move may be refused; the check is that what the
            // refolded model keeps about its rows is good enough for both.
            if (!rows.moveSelection(nullptr, c.conversations, listIndex, c.limitAfter, c.expandedAfter, id(held),
                                    id(selected), 1.0))
                rows.update(nullptr, entries(selected, c.limitAfter, c.expandedAfter, held), id(selected), 1.0);
            SidebarListModel moved;
            moved.update(nullptr, entries(selected, c.limitAfter, c.expandedAfter, held), id(selected), 1.0);
            followed.expectRowsOf(moved, std::string(c.name) + ", then " + selected + (held ? " held" : ""));
        }
    }

    // After the held space is let go into a folded section, a new limit still counts it.
    const auto index = std::make_shared<ConversationIndex>(list);
    const auto listIndex = [&]() -> const ConversationIndex & { return *index; };
    SidebarListModel rows;
    // Held (30) is older than s1 to s6, so on release with a limit of 2 it goes straight behind
    // the toggle and has no row. Raising the limit to 12 must still bring it out, as the seventh
    // space.
    rows.update(nullptr, SidebarEntries(list, id("spaces/d1"), 2, false, id("spaces/held")), id("spaces/d1"), 1.0);
    ASSERT_TRUE(rows.moveSelection(nullptr, list, listIndex, 2, false, std::nullopt, id("spaces/d1"), 1.0));
    ReplayedRows replayed(rows);
    ASSERT_TRUE(rows.refoldSpaces(nullptr, list, listIndex, 12, false, 1.0));
    SidebarListModel fresh;
    fresh.update(nullptr, SidebarEntries(list, id("spaces/d1"), 12, false, std::nullopt), id("spaces/d1"), 1.0);
    replayed.expectRowsOf(fresh, "the released space");

    // Rows of another list, or another scale, are built anew.
    QList<Conversation> copy = list;
    copy.detach();
    // The rows now have the limit 12, so a limit of 5 would be real work on the right list; the
    // refusals come from the storage here and from the scale in the next call.
    EXPECT_FALSE(rows.refoldSpaces(nullptr, copy, listIndex, 5, false, 1.0)) << "an equal list is another list";
    EXPECT_FALSE(rows.refoldSpaces(nullptr, list, listIndex, 5, false, 1.1));
    // A repeated id past the limit is shown with its copy within it: left to a build.
    QList<Conversation> repeated = list;
    repeated.append(item("spaces/s1", Kind::space, 1));
    const auto repeatedIndex = std::make_shared<ConversationIndex>(repeated);
    rows.update(nullptr, SidebarEntries(repeated, std::nullopt, 2, false, std::nullopt), std::nullopt, 1.0);
    EXPECT_FALSE(rows.refoldSpaces(nullptr, repeated, [&]() -> const ConversationIndex & { return *repeatedIndex; }, 5,
                                   false, 1.0));
}

TEST_F(Sidebar, ANewListAnnouncesOnlyTheRowsWhoseConversationChanged) {
    const QList<Conversation> list{item("spaces/a", Kind::space, 3), item("spaces/b", Kind::space, 2),
                                   item("spaces/c", Kind::space, 1)};
    model->setConversations(list);
    makeSidebar();
    QSignalSpy changed(&sidebar->rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&sidebar->rows(), &QAbstractItemModel::rowsInserted);

    // Equal records in a list of their own: nothing to redraw.
    QList<Conversation> copy;
    // Built record by record, so the list shares no storage with the first: the sidebar must
    // notice by value that nothing changed.
    for (const Conversation &conversation : list)
        copy.append(item(conversation.id, conversation.kind, conversation.lastActivity.secondsSince2001));
    model->setConversations(copy);
    runPendingEvents();
    EXPECT_EQ(changed.count(), 0);

    copy[1].title = QStringLiteral("Renamed");
    model->setConversations(copy);
    runPendingEvents();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), sidebar->rows().indexOf("conversation:spaces/b"));
    EXPECT_EQ(sidebar->rows().data(changed.at(0).at(0).value<QModelIndex>(), Qt::DisplayRole).toString(), "Renamed");
    EXPECT_EQ(inserted.count(), 0);
}

// An edit that keeps every row in place redraws just its row; one that moves a row gives the rows
// of a rebuild.
TEST_F(Sidebar, AConversationEditedInPlaceRedrawsItsRowOrMovesIt) {
    // The indexes given to editConversation below follow this list and not the rows: 0 is a, 1 is
    // b, 2 is d and 3 is g, which is unread.
    model->setConversations({item("spaces/a", Kind::space, 3), item("spaces/b", Kind::space, 2),
                             item("spaces/d", Kind::direct, 1), item("spaces/g", Kind::group, 4, true)});
    makeSidebar();
    QSignalSpy changed(&sidebar->rows(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&sidebar->rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&sidebar->rows(), &QAbstractItemModel::rowsRemoved);
    const auto expectRowsOfARebuild = [&](const char *when) {
        const SidebarEntries fresh(model->conversations(), model->selectedID(), model->visibleSpaceLimit(), false,
                                   model->sidebarHeldUnreadID());
        ASSERT_EQ(sidebar->rows().rowCount(), fresh.count()) << when;
        for (int r = 0; r < fresh.count(); ++r)
            EXPECT_EQ(sidebar->rows().row(r).entry, fresh.entry(r)) << when << " row " << r;
    };

    // The sidebar lends its copy of the list for each edit: none copies the list.
    const Conversation *storage = model->conversations().constData();
    model->editConversation(1, [](Conversation &edited) { edited.title = QStringLiteral("Renamed"); });
    model->setSelectedID(QStringLiteral("spaces/d"));
    runPendingEvents();
    expectRowsOfARebuild("renamed, another selected");
    EXPECT_EQ(inserted.count() + removed.count(), 0);
    // A rename and a selection in the same turn give one signal each, for two different rows; a
    // repeated signal would make the lists differ.
    QList<int> redrawn;
    for (const QList<QVariant> &signal : changed)
        redrawn.append(signal.at(0).value<QModelIndex>().row());
    std::sort(redrawn.begin(), redrawn.end());
    EXPECT_EQ(redrawn, (QList<int>{sidebar->rows().indexOf("conversation:spaces/b"),
                                   sidebar->rows().indexOf("conversation:spaces/d")}));

    model->editConversation(3, [](Conversation &edited) { edited.unread = false; });
    runPendingEvents();
    expectRowsOfARebuild("read, out of Unread");
    EXPECT_EQ(sidebar->rows().indexOf("header:Unread"), -1);

    // At 0.5, a falls behind b at 2, while d just gets a title. One edit moves a row and the other
    // does not, and both are settled in one turn.
    model->editConversation(0, [](Conversation &edited) { edited.lastActivity = Timestamp{0.5}; });
    model->editConversation(2, [](Conversation &edited) { edited.title = QStringLiteral("Dee"); });
    runPendingEvents();
    expectRowsOfARebuild("older activity and a new title");
    // The address is the same as before the edits, so none of them made the list detach, as a
    // write would if a second holder still shared the data.
    EXPECT_EQ(model->conversations().constData(), storage);
}

TEST_F(Sidebar, SeveralChangesInOneTurnRebuildOnce) {
    makeSidebar();
    QSignalSpy inserted(&sidebar->rows(), &QAbstractItemModel::rowsInserted);
    // Both changes come before events run. One insertion signal for the four rows shows that the
    // first list was not built on its own.
    model->setConversations({item("spaces/a", Kind::space, 2)});
    model->setConversations({item("spaces/a", Kind::space, 2), item("spaces/b", Kind::group, 1)});
    EXPECT_EQ(sidebar->rows().rowCount(), 0) << "not inside the change";
    runPendingEvents();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(rowIDs(sidebar->rows()),
              (QStringList{"header:Spaces", "conversation:spaces/a", "header:Group conversations",
                           "conversation:spaces/b"}));

    sidebar->hide();
    model->setConversations({});
    runPendingEvents();
    EXPECT_EQ(sidebar->rows().rowCount(), 4) << "a hidden sidebar waits";
    // Showing catches up at once: no events are run before the next check, so the old rows must
    // already be gone.
    sidebar->show();
    EXPECT_EQ(sidebar->rows().rowCount(), 0);
}

TEST_F(Sidebar, TheSpacesToggleUnfoldsUntilTheLimitChanges) {
    QList<Conversation> spaces;
    for (int i = 0; i < 5; ++i)
        spaces.append(item(QStringLiteral("spaces/s%1").arg(i), Kind::space, 100 - i));
    model->setConversations(spaces);
    model->setVisibleSpaceLimit(2);
    makeSidebar();
    const auto toggleRow = [this] { return sidebar->rows().indexOf("spaces-toggle"); };
    // The header is row 0 and the two shown spaces are rows 1 and 2. Unfolded, five spaces push
    // the toggle to row 6; the new limit of 3 folds the section again with two left over.
    ASSERT_EQ(toggleRow(), 3);
    const QModelIndex toggle = sidebar->rows().index(toggleRow());
    EXPECT_EQ(sidebar->rows().data(toggle, Qt::DisplayRole).toString(), "Show more (3)");
    EXPECT_EQ(sidebar->rows().data(toggle, Qt::AccessibleTextRole).toString(), "Show 3 more spaces");

    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the list
    // itself.
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {},
                      sidebar->list()->visualRect(toggle).center());
    runPendingEvents();
    EXPECT_TRUE(sidebar->spacesExpanded());
    const QModelIndex unfolded = sidebar->rows().index(toggleRow());
    EXPECT_EQ(toggleRow(), 6);
    EXPECT_EQ(sidebar->rows().data(unfolded, Qt::DisplayRole).toString(), "Show less");
    EXPECT_EQ(sidebar->rows().data(unfolded, Qt::AccessibleTextRole).toString(), "Show fewer spaces");

    model->setVisibleSpaceLimit(3);
    runPendingEvents();
    EXPECT_FALSE(sidebar->spacesExpanded());
    EXPECT_EQ(sidebar->rows().data(sidebar->rows().index(toggleRow()), Qt::DisplayRole).toString(), "Show more (2)");
}

// A new limit in the settings refolds the Spaces section in the shown list: the rest of the list,
// the selection and the list's current row stay, and the rows are those of a fresh build, also
// when the selection moves in the same turn.
TEST_F(Sidebar, ANewSpaceLimitRefoldsTheSpacesInTheShownList) {
    QList<Conversation> list;
    for (int i = 0; i < 6; ++i)
        list.append(item(QStringLiteral("spaces/s%1").arg(i), Kind::space, 100 - i));
    for (int i = 0; i < 3; ++i)
        list.append(item(QStringLiteral("spaces/d%1").arg(i), Kind::direct, 50 - i));
    model->setConversations(list);
    model->setVisibleSpaceLimit(5);
    model->setSelectedID(QStringLiteral("spaces/d1"));
    makeSidebar();
    const auto freshIDs = [this] {
        SidebarListModel fresh;
        fresh.update(model.get(),
                     SidebarEntries(model->conversations(), model->selectedID(), model->visibleSpaceLimit(), false,
                                    model->sidebarHeldUnreadID()),
                     model->selectedID(), model->textScale());
        return rowIDs(fresh);
    };
    const auto rowOf = [this](const QString &id) { return sidebar->rows().indexOf(id); };
    // The current row, d2, is set apart from the selected one, d1, to show that the list keeps
    // track of both when rows above them come and go.
    sidebar->list()->setCurrentIndex(sidebar->rows().index(rowOf("conversation:spaces/d2")));
    QList<std::pair<int, int>> replaced;
    const auto record = [&](const QModelIndex &, int first, int last) { replaced.append({first, last}); };
    QObject::connect(&sidebar->rows(), &QAbstractItemModel::rowsInserted, sidebar.get(), record);
    QObject::connect(&sidebar->rows(), &QAbstractItemModel::rowsRemoved, sidebar.get(), record);

    // Before this the toggle is row 6, after the header and s0 to s4. It goes first and s5 then
    // comes in at 6; in the other order s5 would push the toggle down and its removal would be
    // recorded at 7.
    model->setVisibleSpaceLimit(12);
    runPendingEvents();
    EXPECT_EQ(rowIDs(sidebar->rows()), freshIDs());
    // The sixth space comes in and the toggle goes, both below the first five spaces.
    EXPECT_EQ(replaced, (QList<std::pair<int, int>>{{6, 6}, {6, 6}}));
    EXPECT_EQ(sidebar->list()->currentIndex().row(), rowOf("conversation:spaces/d2"));
    EXPECT_EQ(sidebar->rows().selectedRows(), QList<int>{rowOf("conversation:spaces/d1")});
    EXPECT_EQ(sidebar->list()->selectionModel()->selectedRows().value(0).row(), rowOf("conversation:spaces/d1"));

    // Both changes fall in one turn. s4 is past the new limit and is shown because it is selected,
    // so folding and selection have to be settled together.
    model->setVisibleSpaceLimit(2);
    model->setSelectedID(QStringLiteral("spaces/s4"));
    runPendingEvents();
    EXPECT_EQ(rowIDs(sidebar->rows()), freshIDs());
    EXPECT_EQ(sidebar->rows().selectedRows(), QList<int>{rowOf("conversation:spaces/s4")});
    EXPECT_EQ(sidebar->list()->currentIndex().row(), rowOf("conversation:spaces/d2"));
}

TEST_F(Sidebar, AClickHidesTheSearchAndSelectsAgainAndAgain) {
    model->setConversations({item("spaces/a", Kind::space, 2)});
    model->setSearchVisible(true);
    makeSidebar();
    const QModelIndex row = sidebar->rows().index(1);
    // The stub does not move the model's selection, and the same row is clicked twice, so a click
    // must call the operation again even on the row that was just clicked.
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, sidebar->list()->visualRect(row).center());
    QTest::mouseClick(sidebar->list()->viewport(), Qt::LeftButton, {}, sidebar->list()->visualRect(row).center());
    EXPECT_FALSE(model->searchVisible());
    EXPECT_EQ(selected, (QStringList{"spaces/a", "spaces/a"}));
    EXPECT_TRUE(sidebar->rows().data(row, Qt::ToolTipRole).toString().contains("a"));
}

TEST_F(Sidebar, TheConversationMenuTogglesFavouritesAndCopiesOrOpensTheLink) {
    model->setConversations({item("spaces/AAA", Kind::space, 2)});
    makeSidebar();
    const auto menuFor = [this](const Conversation &c) {
        return std::unique_ptr<QMenu>(SidebarEntryRow::conversationMenu(*model, operations, urlOpener, c, nullptr));
    };
    // Separators appear as a dash, so positions in this list are also positions in actions(): 2 is
    // the copy entry and 3 the open entry.
    const auto texts = [](QMenu &menu) {
        QStringList result;
        for (QAction *action : menu.actions())
            result.append(action->isSeparator() ? QStringLiteral("—") : action->text());
        return result;
    };
    std::unique_ptr<QMenu> menu = menuFor(model->conversations().at(0));
    EXPECT_EQ(texts(*menu), (QStringList{"Add to favorites", "—", "Copy Link", "Open in Google Chat"}));
    menu->actions().at(0)->trigger();
    EXPECT_TRUE(model->conversations().at(0).favorite);
    EXPECT_EQ(texts(*menuFor(model->conversations().at(0))).first(), "Remove from favorites");

    QGuiApplication::clipboard()->setText("before");
    menu->actions().at(2)->trigger();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->formats(), QStringList{"text/plain"});
    EXPECT_EQ(data->text(), "https://chat.google.com/room/AAA");
    menu->actions().at(3)->trigger();
    EXPECT_EQ(urlOpener.openedUrls(), QList<QUrl>{QUrl("https://chat.google.com/room/AAA")});

    Conversation unnamed = item("x", Kind::space, 1);
    // item takes the title from the id, so the id is cleared afterwards. Without an id there is no
    // web link, and the separator goes together with the two link entries.
    unnamed.id.clear();
    EXPECT_EQ(texts(*menuFor(unnamed)), QStringList{"Add to favorites"});
}

TEST_F(Sidebar, HeaderAndFooterFollowTheModel) {
    bool settingsOpened = false;
    makeSidebar([&] { settingsOpened = true; });
    EXPECT_EQ(sidebar->accountName()->text(), "You");
    EXPECT_EQ(sidebar->accountAvatar()->avatar().name, "You");
    EXPECT_FALSE(sidebar->accountAvatar()->avatar().photoURL);
    ChatAccount signedIn = account();
    signedIn.photoURL = QUrl("https://example.com/ann.png");
    // Unlike the rows, the header and footer are checked without running events, so they must
    // follow each setter at once.
    model->setAccount(signedIn);
    EXPECT_EQ(sidebar->accountName()->text(), "Ann");
    EXPECT_EQ(sidebar->accountAvatar()->avatar().photoURL, signedIn.photoURL);

    model->setOnline(false);
    EXPECT_EQ(sidebar->connectionText()->text(), "Offline");
    EXPECT_EQ(static_cast<ConnectionDot *>(sidebar->connectionDot())->colour(), systemOrange());
    model->setOnline(true);
    EXPECT_EQ(sidebar->connectionText()->text(), "Connected");
    EXPECT_EQ(static_cast<ConnectionDot *>(sidebar->connectionDot())->colour(),
              AppThemeManager::shared().tokens().accent);
    // While the session connects, as the status line says.
    model->setBusy(true);
    EXPECT_EQ(sidebar->connectionText()->text(), "Connecting…");
    model->setBusy(false);
    EXPECT_EQ(sidebar->connectionText()->text(), "Connected");

    EXPECT_FALSE(sidebar->demoBadge()->isVisible());
    model->setIsDemo(true);
    EXPECT_TRUE(sidebar->demoBadge()->isVisible());

    EXPECT_EQ(sidebar->maximumWidth(), 230);
    model->setTextScale(1.1);
    EXPECT_EQ(sidebar->maximumWidth(), 300);
    EXPECT_EQ(sidebar->connectionText()->font().pixelSize(), 11);

    // The second click must leave the sheet open: the button sets the flag and does not toggle it.
    sidebar->newConversationButton()->click();
    sidebar->newConversationButton()->click();
    EXPECT_TRUE(model->newDMSheet());
    EXPECT_EQ(sidebar->newConversationButton()->toolTip(), "New conversation (Ctrl+N)");
    static_cast<QAbstractButton *>(sidebar->jumpButton())->click();
    EXPECT_TRUE(model->palette());
    sidebar->settingsButton()->click();
    EXPECT_TRUE(settingsOpened);
}

TEST_F(Sidebar, LooksInLightAndDark) {
    // The list fills every section: Design is unread, Launch becomes a favourite, Ops and Roadmap
    // stay in Spaces, and there is one direct message and one group. With a limit of 1, Ops is
    // shown and Roadmap is left behind the toggle.
    QList<Conversation> list{item("spaces/Design", Kind::space, 9, true), item("spaces/Launch", Kind::space, 8),
                             item("spaces/Ops", Kind::space, 7), item("spaces/Ada Lovelace", Kind::direct, 6),
                             item("spaces/Team lunch", Kind::group, 5), item("spaces/Roadmap", Kind::space, 4)};
    list[1].favorite = true;
    model->setConversations(list);
    model->setVisibleSpaceLimit(1);
    model->setSelectedID(QStringLiteral("spaces/Ops"));
    model->setAccount(account());
    model->setIsDemo(true);
    makeSidebar();
    // One sidebar is switched between the appearances, so the second picture also depends on it
    // taking on the new colours; events run before each picture for that.
    for (const auto &[appearance, name] :
         {std::pair{Appearance::light, "sidebar-light"}, std::pair{Appearance::dark, "sidebar-dark"}}) {
        setAppearanceOverride(*sidebar, appearance);
        runPendingEvents();
        saveScreenshot(*sidebar, QString::fromLatin1(name));
    }
}

} // namespace
} // namespace orvane
