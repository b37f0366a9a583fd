/*
 * Runs a composer bar on an AppModel in a shown window and checks that state travels both ways.
 * Model setters change the bar's placeholder, hint, scope, focus and send button, while keys,
 * clicks and drops on the bar change the model's draft, staged file, edit candidate or search.
 * Some effects, such as staging a dropped file, wait for the event loop, so those tests call
 * processEvents() before looking, or hold it back to act in between. The last test saves pictures
 * in the light and dark appearance.
 */
#include "App/AppModel/Composer/MentionToken.h"
#include "App/AppModel/ModelTestSupport.h"
#include "App/Composer/ComposerControlHover.h"
#include "App/Composer/ComposerHelpView.h"
#include "App/Composer/ComposerSuggestionList.h"
#include "App/Composer/ComposerSuggestions.h"
#include "App/Composer/ComposerText.h"
#include "App/Composer/ComposerTextView.h"
#include "App/Composer/ComposerView.h"
#include "App/Shell/AppearancePalette.h"
#include "App/Theme/Appearance.h"
#include "ComposerTestMembers.h"
#include "support/Screenshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

// A bar at the foot of a window with room above it for the popup, over a signed-in model with a
// listed, selected group conversation.
class ComposerBar : public ModelTest {
protected:
    // Declared before the window. Members are destroyed in reverse order, so the bar inside the
    // window goes while the model it refers to still exists.
    std::unique_ptr<AppModel> model = makeModel();
    QWidget window;
    ComposerView *bar = nullptr;

    void SetUp() override {
        model->setAccount(account());
        // One group and one direct conversation, because mentioning everyone is offered in the
        // first and not in the second.
        Conversation group = conversation(QStringLiteral("spaces/A"), QStringLiteral("Design"));
        group.kind = Conversation::Kind::group;
        Conversation direct = conversation(QStringLiteral("spaces/D"), QStringLiteral("Bo"));
        direct.kind = Conversation::Kind::direct;
        model->setConversations({group, direct});
        model->setSelectedID(QStringLiteral("spaces/A"));
        // "@ad" fits the second and third names but not Ann, so it lists two rows.
        model->setMembers({composertest::member(QStringLiteral("users/1"), QStringLiteral("Ann")),
                           composertest::member(QStringLiteral("users/2"), QStringLiteral("Ada Lovelace"),
                                                QStringLiteral("ada@example.com")),
                           composertest::member(QStringLiteral("users/3"), QStringLiteral("Adrian Bell"),
                                                QStringLiteral("adrian@example.com"))});
        window.resize(560, 540);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        bar = new ComposerView(*model, &window);
        column->addWidget(bar);
        window.show();
        QCoreApplication::processEvents();
    }

    ComposerTextView &editor() { return bar->editor(); }
    // Finds a button by the name given to assistive technology, so a changed or missing name makes
    // the test fail too. Gives nullptr when there is none.
    QAbstractButton *button(const QString &name) {
        for (QAbstractButton *button : bar->findChildren<QAbstractButton *>())
            if (button->accessibleName() == name)
                return button;
        return nullptr;
    }
    // The data is gone when this returns, while staging waits for the event loop, so the bar has
    // to take the URLs out during the drop itself.
    void drop(QWidget &target, const QList<QUrl> &urls) {
        QMimeData mime;
        mime.setUrls(urls);
        // On the controls row, outside the editor.
        const QPoint inside(target.width() / 2, target.height() - 20);
        QDragEnterEvent enter(inside, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        QDropEvent dropped(QPointF(inside), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &dropped);
    }
};

TEST_F(ComposerBar, PlaceholderHintAndReturnFollowTheComposerState) {
    // arrange changes the model from the plain state the loop sets up, and the other fields are
    // what the bar must then show.
    struct Case {
        const char *name;
        std::function<void(AppModel &)> arrange;
        QString placeholder;
        QString hint;
        bool sendOnReturn;
    };
    const QString newLine = QStringLiteral("Return to send \u00B7 Shift+Return for a new line");
    const std::optional<QUrl> file = QUrl::fromLocalFile(folder.filePath(QStringLiteral("notes.txt")));
    // A conversation missing from the list gets a general word in place of its name. A draft that
    // is only a mention is not empty, so it has no placeholder. With a staged file, Return sends
    // even though the setting is off, and the hint changes with it.
    const Case cases[] = {
        {"conversation", [](AppModel &) {}, QStringLiteral("Message Design"), QStringLiteral("Ctrl+Return to send"), false},
        {"unlisted", [](AppModel &m) { m.setSelectedID(QStringLiteral("spaces/gone")); },
         QStringLiteral("Message conversation"), QStringLiteral("Ctrl+Return to send"), false},
        {"mention only", [](AppModel &m) { m.setDraftText(QStringLiteral("<users/2>")); }, QString(),
         QStringLiteral("Ctrl+Return to send"), false},
        {"staged", [&](AppModel &m) { m.setStagedFile(file); }, QStringLiteral("Add a caption\u2026"), newLine, true},
        {"thread", [](AppModel &m) { m.setThread(message(QStringLiteral("m1"))); }, QStringLiteral("Reply in thread"),
         QStringLiteral("Replying in this thread"), false},
        {"thread, setting on",
         [](AppModel &m) {
             // The hint about the thread gives way to the one about Return once the setting makes
             // Return send; the placeholder stays that of the thread.
             m.setThread(message(QStringLiteral("m1")));
             m.setSendOnReturn(true);
         },
         QStringLiteral("Reply in thread"), newLine, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one model, so everything a row may have changed is put back first.
        // Otherwise the staged file of one row would decide the next one's texts.
        model->setSelectedID(QStringLiteral("spaces/A"));
        model->setDraftText(QString());
        model->setStagedFile(std::nullopt);
        model->setThread(std::nullopt);
        model->setSendOnReturn(false);
        c.arrange(*model);
        // Read with no turn of the event loop: the bar, and the editor inside it, must follow the
        // model at once.
        EXPECT_EQ(bar->placeholderText(), c.placeholder);
        EXPECT_EQ(editor().placeholderText(), c.placeholder);
        EXPECT_EQ(bar->hintText(), c.hint);
        EXPECT_EQ(editor().sendOnReturn, c.sendOnReturn);
    }
}

TEST_F(ComposerBar, EveryoneAndTheScopeFollowTheSelection) {
    EXPECT_TRUE(bar->composer().allowsAll);
    // Account, conversation and thread joined by slashes. The thread is empty here, and opening m9
    // below puts its ID after the last slash.
    EXPECT_EQ(bar->composer().scope, QStringLiteral("users/1/spaces/A/"));
    model->setThread(message(QStringLiteral("m9")));
    EXPECT_EQ(bar->composer().scope, QStringLiteral("users/1/spaces/A/m9"));
    model->setSelectedID(QStringLiteral("spaces/D"));
    EXPECT_FALSE(bar->composer().allowsAll);
    model->setSelectedID(std::nullopt);
    model->setThread(std::nullopt);
    model->setAccount(std::nullopt);
    EXPECT_FALSE(bar->composer().allowsAll);
    // Without account, conversation and thread only the two separators are left.
    EXPECT_EQ(bar->composer().scope, QStringLiteral("//"));
}

TEST_F(ComposerBar, AnOpenSheetOrSearchTakesTheEditorsFocusAway) {
    // Setters of the model, stored so that one loop can call them alike. Each flag is tried alone
    // and cleared again before the next.
    const std::function<void(AppModel &, bool)> flags[] = {
        &AppModel::setPalette, &AppModel::setMeetingSheet, &AppModel::setNewDMSheet,
        &AppModel::setSearchVisible, &AppModel::setJoinSheet, &AppModel::setComposerHelp};
    for (const auto &set : flags) {
        // Given anew in each round, because clearing a flag is only expected to allow focus again,
        // not to return it.
        editor().setFocus();
        QCoreApplication::processEvents();
        set(*model, true);
        QCoreApplication::processEvents();
        EXPECT_FALSE(editor().canFocus());
        EXPECT_NE(window.focusWidget(), &editor());
        set(*model, false);
        QCoreApplication::processEvents();
        EXPECT_TRUE(editor().canFocus());
    }
}

TEST_F(ComposerBar, UpArrowOffersTheLastConfirmedOwnMessage) {
    // Builds an own message whose text depends on its ID, so the text put up for editing shows
    // which message was chosen.
    const auto own = [](const QString &id, ChatMessage::Delivery delivery, bool threadReply = false) {
        ChatMessage m = message(id);
        m.isOwn = true;
        m.delivery = delivery;
        m.isThreadReply = threadReply;
        m.text = QStringLiteral("text of ") + id;
        return m;
    };
    // "c" is the last one but is still being sent, and "b" is a thread reply that does not count
    // in the conversation itself, so the choice falls on "a".
    model->setMessages({own(QStringLiteral("a"), ChatMessage::Delivery::confirmed),
                        own(QStringLiteral("b"), ChatMessage::Delivery::confirmed, true),
                        own(QStringLiteral("c"), ChatMessage::Delivery::sending)});
    QTest::keyClick(&editor(), Qt::Key_Up);
    ASSERT_TRUE(model->editCandidate());
    EXPECT_EQ(model->editCandidate()->id, QStringLiteral("a"));
    EXPECT_EQ(model->editingText(), QStringLiteral("text of a"));

    // Cleared so that the next check cannot pass on the candidate left from before.
    model->setEditCandidate(std::nullopt);
    model->setThread(message(QStringLiteral("root")));
    // With a thread open the thread's own messages are searched, and there a reply does count.
    model->setThreadMessages({own(QStringLiteral("b"), ChatMessage::Delivery::confirmed, true)});
    QTest::keyClick(&editor(), Qt::Key_Up);
    EXPECT_EQ(model->editCandidate()->id, QStringLiteral("b"));

    model->setEditCandidate(std::nullopt);
    // A failed message is not confirmed, so there is nothing to edit. editLast() is called
    // directly to see its answer as well as the untouched model.
    model->setThreadMessages({own(QStringLiteral("f"), ChatMessage::Delivery::failed, true)});
    EXPECT_FALSE(bar->editLast());
    EXPECT_FALSE(model->editCandidate());
}

TEST_F(ComposerBar, FilesDroppedOnTheBarStageOnlyWhereTheyWereDropped) {
    const QString path = folder.filePath(QStringLiteral("plan.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plan");
    file.close();
    // The same path twice still counts as two files. The refusal is reported at once, with no need
    // for the event loop.
    drop(*bar, {QUrl::fromLocalFile(path), QUrl::fromLocalFile(path)});
    EXPECT_EQ(model->issue(), QStringLiteral("Attach one file per message."));
    EXPECT_FALSE(bar->fileDropTargeted());

    model->setIssue(std::nullopt);
    drop(*bar, {QUrl::fromLocalFile(path)});
    // The selection changes after the drop but before the event loop runs. The waiting file must
    // then be given up without an issue, or it would be staged in a conversation it was not
    // dropped on.
    model->setSelectedID(QStringLiteral("spaces/D"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->stagedFile());
    EXPECT_FALSE(model->issue());

    // The same drop with no change of selection in between, so the file is staged once the event
    // loop has run.
    drop(*bar, {QUrl::fromLocalFile(path)});
    QCoreApplication::processEvents();
    EXPECT_EQ(model->stagedFile(), QUrl::fromLocalFile(path));
    EXPECT_FALSE(bar->fileDropTargeted());
}

TEST_F(ComposerBar, TheSendButtonIsEnabledOnlyWhileSendingIsPossible) {
    QAbstractButton *send = button(QStringLiteral("Send message"));
    ASSERT_TRUE(send);
    // The draft is still empty, so there is nothing to send.
    EXPECT_FALSE(send->isEnabled());
    QTest::keyClicks(&editor(), QStringLiteral("hello"));
    EXPECT_EQ(model->draftText(), QStringLiteral("hello"));
    EXPECT_TRUE(send->isEnabled());
    ChatMessage root = message(QStringLiteral("root"));
    // Opening a thread whose first message is deleted must turn the button off again.
    root.isDeleted = true;
    model->setThread(root);
    EXPECT_FALSE(send->isEnabled());
    EXPECT_TRUE(bar->findChild<QPushButton *>()->isVisible());
}

TEST_F(ComposerBar, TheSendButtonSendsWhatTheInputMethodIsComposing) {
    // Only "/search " is typed. The word "budget" exists merely as composing text, so it is not in
    // the draft when the button is clicked.
    QTest::keyClicks(&editor(), QStringLiteral("/search "));
    QInputMethodEvent composing(QStringLiteral("budget"), {});
    QCoreApplication::sendEvent(&editor(), &composing);
    // The click has to commit the composing text before it sends; otherwise the command would run
    // without its search word.
    QTest::mouseClick(button(QStringLiteral("Send message")), Qt::LeftButton);
    QCoreApplication::processEvents();
    // The draft ran as the command "/search budget".
    EXPECT_TRUE(model->searchVisible());
    EXPECT_EQ(model->searchText(), QStringLiteral("budget"));
    EXPECT_EQ(model->draftText(), QString());
    EXPECT_FALSE(editor().hasMarkedText());
}

TEST_F(ComposerBar, ClickingASuggestionAcceptsThatRow) {
    editor().setFocus();
    QTest::keyClicks(&editor(), QStringLiteral("Hi @ad"));
    ComposerSuggestionList &list = bar->suggestionList();
    ASSERT_TRUE(list.isVisible());
    ASSERT_EQ(bar->suggestions().items().size(), 2);
    EXPECT_EQ(list.headerText(), QStringLiteral("MENTION"));
    // The popup ends 6 above the bar's card.
    EXPECT_EQ(list.geometry().bottom() - list.contentsMargins().bottom() + 1, bar->geometry().top() + 7 - 6);
    // Copied before the click, since accepting a suggestion ends the list. The second row is used
    // so that always taking the first would fail.
    const ComposerSuggestion second = bar->suggestions().items().at(1);
    QTest::mouseClick(&list, Qt::LeftButton, Qt::NoModifier, list.rowRect(1).center());
    EXPECT_EQ(model->draftText(), QStringLiteral("Hi ") + mentionToken(second.id) + u' ');
    EXPECT_FALSE(list.isVisible());
    // The popup lives beside the bar and goes with it.
    const QPointer<ComposerSuggestionList> popup(&list);
    // Deleting a child widget by hand also removes it from its parent, so the window will not
    // delete it a second time. The pointer is cleared because it no longer refers to anything.
    delete bar;
    bar = nullptr;
    EXPECT_FALSE(popup);
}

TEST_F(ComposerBar, TheHelpSheetOpensForTheModelAndClosesWithReturn) {
    model->setComposerHelp(true);
    ComposerHelpView *help = bar->helpView();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->windowModality(), Qt::WindowModal);
    QStringList commands;
    // The command labels are told from the sheet's other labels by their object names, and they
    // must come in this order.
    for (QLabel *label : help->findChildren<QLabel *>())
        if (label->objectName().startsWith(QStringLiteral("command-")))
            commands.append(label->text());
    EXPECT_EQ(commands, (QStringList{QStringLiteral("/meet"), QStringLiteral("/search"), QStringLiteral("/attach"),
                                     QStringLiteral("/new"), QStringLiteral("/help")}));
    // The key has to clear the model's flag as well as hide the sheet, or the two would disagree
    // about whether help is open.
    QTest::keyClick(help, Qt::Key_Return);
    EXPECT_FALSE(model->composerHelp());
    EXPECT_FALSE(help->isVisible());
}

TEST_F(ComposerBar, SmallButtonsShowTheirHoverAtOnceWhenAnimationsAreOff) {
    // This setting belongs to the whole application, so it is kept here and put back at the end
    // for the tests that follow.
    const bool animations = QApplication::isEffectEnabled(Qt::UI_General);
    QApplication::setEffectEnabled(Qt::UI_General, false);
    QAbstractButton *attach = button(QStringLiteral("Attach a file"));
    ASSERT_TRUE(attach);
    EXPECT_EQ(attach->toolTip(), QStringLiteral("Attach a file (Ctrl+U)"));
    auto *hover = attach->findChild<ComposerControlHover *>();
    ASSERT_TRUE(hover);
    // Sent directly to the button, so the test does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QCoreApplication::sendEvent(attach, &enter);
    EXPECT_TRUE(hover->isHovered());
    // No event loop runs between the event and this check, so the full value must be set at once
    // and not reached step by step.
    EXPECT_EQ(hover->opacity(), 1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(attach, &leave);
    EXPECT_FALSE(hover->isHovered());
    EXPECT_EQ(hover->opacity(), 0.0);
    // The send button does without this hover effect, which belongs to the small buttons.
    EXPECT_FALSE(button(QStringLiteral("Send message"))->findChild<ComposerControlHover *>());
    QApplication::setEffectEnabled(Qt::UI_General, animations);
}

// Not assertions on the look: pictures for a person to check, with a few pixel facts.
TEST_F(ComposerBar, Screenshots) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // Set before the content, so that the pictures of this round are taken in one appearance.
        setAppearanceOverride(window, appearance);
        window.setPalette(appearancePalette(suffix, QApplication::palette()));
        model->setDraftText(QStringLiteral("Thanks <users/2> and <users/3>, see the plan for <users/all>"));
        model->setStagedFile(QUrl::fromLocalFile(QStringLiteral("/home/ann/Quarterly plan.pdf")));
        QCoreApplication::processEvents();
        saveScreenshot(window, QStringLiteral("composer-chips-") + suffix);

        model->setStagedFile(std::nullopt);
        model->setDraftText(QString());
        editor().setFocus();
        QTest::keyClicks(&editor(), QStringLiteral("@"));
        QCoreApplication::processEvents();
        // Stops the test if the popup is not open, as the picture would otherwise show the bar
        // alone.
        ASSERT_TRUE(bar->suggestionList().isVisible());
        saveScreenshot(window, QStringLiteral("composer-mentions-") + suffix);
        // Closes the mention list before the draft is replaced, so the next picture starts from an
        // empty bar.
        bar->suggestions().dismiss();
        model->setDraftText(QString());
        QTest::keyClicks(&editor(), QStringLiteral("/"));
        QCoreApplication::processEvents();
        saveScreenshot(window, QStringLiteral("composer-commands-") + suffix);
        model->setDraftText(QStringLiteral("/zzz"));
        // The last letter is typed, not set, so that the editor handles it as input. The resulting
        // "/zzzz" fits no command, which brings up the text for an empty list.
        QTest::keyClicks(&editor(), QStringLiteral("z"));
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->suggestionList().emptyText(), QStringLiteral("No matching commands. Try /help."));
        saveScreenshot(window, QStringLiteral("composer-no-commands-") + suffix);
        model->setDraftText(QString());

        model->setComposerHelp(true);
        ASSERT_TRUE(bar->helpView());
        // Gives the sheet the size its content asks for before the picture is taken.
        bar->helpView()->adjustSize();
        QCoreApplication::processEvents();
        saveScreenshot(*bar->helpView(), QStringLiteral("composer-help-") + suffix);
        // Closed again so that the dark round starts without an open sheet.
        model->setComposerHelp(false);
        QCoreApplication::processEvents();
    }
}

} // namespace
