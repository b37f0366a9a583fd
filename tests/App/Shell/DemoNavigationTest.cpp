#include "App/Composer/ComposerTextView.h"
#include "App/Composer/ComposerView.h"
#include "App/Palette/CommandPalette.h"
#include "App/Palette/PaletteSearchField.h"
#include "App/Shell/MenuCommands.h"
#include "App/Shell/ShellViews.h"
#include "App/Shell/WelcomeView.h"
#include "App/Timeline/NativeTimelineCell.h"
#include "App/Timeline/NativeTimelineTableView.h"
#include "App/Timeline/Row/MessageHoverToolbar.h"
#include "App/Timeline/Row/MessageRow.h"
#include "App/Timeline/Text/MessageText.h"
#include "App/Timeline/TimelineMessagesView.h"
#include "App/Timeline/TimelineView.h"

#include "App/Shell/ShellTestSupport.h"
#include "support/Screenshot.h"

#include <QAction>
#include <QCursor>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::shelltest {
namespace {

// The demo workspace in the whole window, moved around in as a user would.
class DemoNavigation : public ShellTest {
protected:
    void SetUp() override {
        useModelOperations = true;
        views = ShellViews::standard();
        makeApplication();
        application->showMainWindow();
        application->mainWindow().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&application->mainWindow()));
        ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
        QTest::mouseClick(application->content().welcomeView()->demoButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return model().selectedID().has_value() && !model().busy(); }));
        settle();
    }
    void TearDown() override {
        // The demo's seeding stores the other conversations behind the window; it ends with the test.
        ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
    }

    void settle() {
        ASSERT_TRUE(waitUntil([&] { return !model().isLoadingConversation() && !model().timeline().rows().isEmpty(); }));
        runPendingEvents(20);
    }
    void select(const QString &id) {
        runTask(model().selectConversation(id));
        settle();
    }
    TimelineView &timeline() { return *application->mainWindow().findChild<TimelineView *>(); }
    QWidget *composerEditor() {
        ComposerView *composer = timeline().composer();
        return composer ? &composer->editor() : nullptr;
    }

    // Every shown row's cell and the places of the row's parts, as text a failure prints readably.
    std::vector<std::string> rowGeometries() {
        std::vector<std::string> rows;
        NativeTimelineTableView &table = timeline().messagesView().table();
        for (const NativeTableView::AvailableRow &available : table.availableRowViews()) {
            auto *cell = qobject_cast<NativeTimelineCell *>(available.cell);
            if (!cell || !cell->row() || !cell->isVisible())
                continue;
            QString line = QStringLiteral("row %1 cell %2x%3").arg(available.row).arg(cell->width()).arg(cell->height());
            for (const QWidget *part : cell->row()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (part->isVisible())
                    line += QStringLiteral(" %1(%2,%3 %4x%5)")
                                .arg(QString::fromLatin1(part->metaObject()->className()))
                                .arg(part->x()).arg(part->y()).arg(part->width()).arg(part->height());
            }
            rows.push_back(line.toStdString());
        }
        return rows;
    }
};

TEST_F(DemoNavigation, AConversationReturnedToLaysItsRowsOutAsWhenFirstShown) {
    const QString first = *model().selectedID();
    const std::vector<std::string> fresh = rowGeometries();
    ASSERT_FALSE(fresh.empty());
    // Selecting marks conversations read, which replaces the list: walk a copy.
    const QList<Conversation> all = model().conversations();
    for (const Conversation &other : all) {
        if (other.id != first)
            select(other.id);
    }
    select(first);
    EXPECT_EQ(rowGeometries(), fresh);
    saveScreenshot(application->mainWindow(), QStringLiteral("shell-demo-returned"));
}

TEST_F(DemoNavigation, ChoosingAConversationPutsTheKeyboardInTheComposer) {
    EXPECT_EQ(QApplication::focusWidget(), composerEditor()) << "at start";

    // From the sidebar, with the focus elsewhere in the window.
    timeline().messagesView().setFocus();
    select(model().conversations().last().id);
    EXPECT_EQ(QApplication::focusWidget(), composerEditor()) << "from the sidebar";

    // From the palette.
    application->menus().action(QStringLiteral("Jump to Conversation…"))->trigger();
    auto *palette = application->mainWindow().findChild<CommandPalette *>();
    ASSERT_TRUE(palette && palette->isVisible());
    QTest::keyClicks(palette->field(), model().conversations().first().title);
    QTest::keyClick(palette->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), composerEditor()) << "from the palette";

    // Back from a thread: the composer of the conversation again, not a message's button.
    runTask(model().openThread(model().timeline().rows().first().message));
    settle();
    runTask(model().closeThread());
    settle();
    EXPECT_EQ(QApplication::focusWidget(), composerEditor()) << "after the thread";
}

// With the thread pane beside it the conversation is narrower and its text wraps right up to the
// rows' trailing edge, under the hover toolbar's corner: in neither pane does the toolbar cover a
// message's text.
TEST_F(DemoNavigation, WithTheThreadOpenNoHoverToolbarCoversTheText) {
    select(QStringLiteral("spaces/studio"));
    const QList<ChatMessage> &messages = model().messages();
    const auto ezra = std::find_if(messages.cbegin(), messages.cend(), [](const ChatMessage &message) {
        return message.id == QStringLiteral("spaces/studio/messages/2");
    });
    ASSERT_NE(ezra, messages.cend());
    runTask(model().openThread(*ezra));
    settle();
    ASSERT_TRUE(model().thread().has_value());

    int checked = 0;
    for (MessageRow *row : application->mainWindow().findChildren<MessageRow *>()) {
        if (!row->isVisible() || !row->visibleRegion().boundingRect().contains(row->rect().center()) ||
            row->value().message.isDeleted)
            continue;
        SCOPED_TRACE(row->value().message.id.toStdString());
        QCursor::setPos(row->mapToGlobal(row->rect().center()));
        runPendingEvents();
        ASSERT_TRUE(row->hoverToolbar().isVisible());
        const QRect text = row->findChild<MessageText *>()->geometry();
        EXPECT_FALSE(row->hoverToolbar().geometry().intersects(text));
        if (row->value().message.id == ezra->id && !row->value().inThread)
            saveScreenshot(application->mainWindow(), QStringLiteral("shell-demo-thread-hover"));
        ++checked;
    }
    EXPECT_GE(checked, 3) << "rows of both panes";
    QCursor::setPos(-1000, -1000);
}

} // namespace
} // namespace orvane::shelltest
