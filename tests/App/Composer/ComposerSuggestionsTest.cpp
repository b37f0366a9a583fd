/*
 * Drives the suggestion popup's logic against a stand-alone text document, without a visible
 * editor. A test types through the document's cursor and then calls refresh(), which reads the
 * text and selection back through the editor interface and works out the context and its rows.
 * Keys go to handleKey(), whose result says whether the popup took them or leaves them to the
 * editor. Accepting a row writes back into the same document, so the draft can be compared
 * afterwards.
 */
#include "App/Composer/ComposerSuggestions.h"
#include "App/Composer/ComposerText.h"
#include "ComposerTestMembers.h"

#include <QSignalSpy>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// An editor over a real document, typed into through a cursor.
class DocumentEditor final : public QObject, public ComposerSuggestionEditor {
public:
    // The document is declared before the cursor, which is built on it.
    QTextDocument document;
    QTextCursor cursor{&document};
    bool focusable = true;
    bool composing = false;
    bool focusedInWindow = true;
    int focusRequests = 0;

    // The raw text has one code unit for each document position, a chip included, so ranges found
    // in it can be used as cursor positions.
    QString suggestionText() const override { return document.toRawText(); }
    ComposerTextRange selectedRange() const override {
        // The cursor may stand on either side of its anchor; the range runs forwards, with length
        // 0 for a bare caret.
        return {std::min(cursor.anchor(), cursor.position()), std::abs(cursor.position() - cursor.anchor())};
    }
    bool canFocus() const override { return focusable; }
    bool hasMarkedText() const override { return composing; }
    bool hasFocusInWindow() const override { return focusedInWindow; }
    void takeFocus() override { ++focusRequests; }
    void insertComposerText(ComposerTextRange range, const QString &tokenForm,
                            const QList<ChatMember> &members) override {
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        // The qualified name is needed: inside this class the plain one finds this method, not the
        // free function.
        orvane::insertComposerText(cursor, tokenForm, members, QFont());
    }

    void type(const QString &text) { cursor.insertText(text); }
    void backspace() { cursor.deletePreviousChar(); }
    // The draft has mentions as tokens such as <users/2>; shown() has them as readable names such
    // as @Person 2.
    [[nodiscard]] QString draft() const { return serializedComposerText(document, false); }
    [[nodiscard]] QString shown() const { return serializedComposerText(document, true); }
};

ChatMember member(int number) {
    return composertest::member(QStringLiteral("users/%1").arg(number), QStringLiteral("Person %1").arg(number));
}

QStringList titlesOf(const QList<ComposerSuggestion> &items) {
    QStringList titles;
    for (const ComposerSuggestion &item : items)
        titles.append(item.title);
    return titles;
}

class Suggestions : public ::testing::Test {
protected:
    // Declared before the suggestions and so destroyed after them, which keeps their editor alive
    // to the end.
    DocumentEditor editor;
    ComposerSuggestions suggestions;

    void SetUp() override {
        suggestions.setEditor(&editor);
        setMembers({member(1), member(2), member(3)});
    }
    void setMembers(const QList<ChatMember> &members) {
        // The member list and its index are set separately and have to describe the same members.
        // Rows already worked out do not change until the next refresh().
        suggestions.members = members;
        suggestions.index = ComposerMemberIndex(members);
    }
    void typeAndRefresh(const QString &text) {
        editor.type(text);
        suggestions.refresh();
    }
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return suggestions.handleKey(key, modifiers);
    }
};

TEST_F(Suggestions, EveryoneComesLastWhileBrowsingAndFirstWhenTyped) {
    QList<ChatMember> ten;
    for (int number = 1; number <= 10; ++number) {
        ten.append(member(number));
        ten.last().name = QStringLiteral("Agent %1").arg(number);
    }
    setMembers(ten);
    const QStringList firstSeven{"Agent 1", "Agent 2", "Agent 3", "Agent 4", "Agent 5", "Agent 6", "Agent 7"};

    suggestions.allowsAll = true;
    typeAndRefresh("@");
    // While browsing, everyone takes one of the eight rows, which leaves seven for members.
    EXPECT_EQ(titlesOf(suggestions.items()), firstSeven + QStringList{"all"});
    suggestions.allowsAll = false;
    suggestions.refresh();
    EXPECT_EQ(titlesOf(suggestions.items()), firstSeven + QStringList{"Agent 8"});

    suggestions.allowsAll = true;
    typeAndRefresh("g");
    EXPECT_EQ(suggestions.items().size(), 8) << "no everyone for 'g'";
    editor.backspace();
    typeAndRefresh("a");
    // Once typed, everyone comes on top of the eight members, which makes nine rows.
    EXPECT_EQ(titlesOf(suggestions.items()), QStringList{"all"} + firstSeven + QStringList{"Agent 8"});

    for (const char *query : {"ev", "EVERY", "everyone", "everyones", "alle"}) {
        editor.document.clear();
        typeAndRefresh(QStringLiteral("@") + query);
        const bool offered = !suggestions.items().isEmpty() && suggestions.items().first().id == "users/all";
        // The query has to be the start of "all" or "everyone" in any case; "alle" and "everyones"
        // run past the end.
        EXPECT_EQ(offered, QByteArray(query) != "everyones" && QByteArray(query) != "alle") << query;
    }
}

TEST_F(Suggestions, CommandsMatchTheirStartInTheirOrder) {
    typeAndRefresh("/");
    EXPECT_EQ(titlesOf(suggestions.items()), (QStringList{"/meet", "/search", "/attach", "/new", "/help"}));
    // Added to the slash already there, so the draft now reads "/SE".
    typeAndRefresh("SE");
    EXPECT_EQ(titlesOf(suggestions.items()), QStringList{"/search"});
    EXPECT_EQ(suggestions.items().first().detail, QStringLiteral("Search this conversation · /search words"));
}

TEST_F(Suggestions, ArrowsWrapAndOnlyUnmodifiedPopupKeysAreTaken) {
    typeAndRefresh("@");
    ASSERT_EQ(suggestions.items().size(), 3);
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(suggestions.selectedIndex(), 2);
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(suggestions.selectedIndex(), 0);
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(suggestions.selectedIndex(), 1);
    // A popup key with a modifier is left to the editor, and the highlighted row stays where it
    // was.
    EXPECT_FALSE(press(Qt::Key_Return, Qt::ShiftModifier));
    EXPECT_FALSE(press(Qt::Key_Up, Qt::AltModifier));
    EXPECT_FALSE(press(Qt::Key_Return, Qt::ControlModifier));
    EXPECT_FALSE(press(Qt::Key_A));
    EXPECT_EQ(suggestions.selectedIndex(), 1);
    // The same context keeps its highlighted row; the list only shrinks under it.
    suggestions.refresh();
    EXPECT_EQ(suggestions.selectedIndex(), 1);
    // "@3" is a new context, so the highlight returns to the first row. Only Person 3 is left, and
    // both arrows wrap onto that row while still being taken.
    typeAndRefresh("3");
    EXPECT_EQ(suggestions.selectedIndex(), 0);
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(suggestions.selectedIndex(), 0);

    typeAndRefresh("zz");
    // A context can be open without rows. Return then has nothing to accept and goes to the
    // editor, but Escape still closes the context.
    ASSERT_TRUE(suggestions.context().has_value());
    EXPECT_TRUE(suggestions.items().isEmpty());
    EXPECT_FALSE(press(Qt::Key_Return));
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(suggestions.context().has_value());
}

TEST_F(Suggestions, NothingShowsOrIsTakenWhileComposingUnfocusedOrWithASelection) {
    typeAndRefresh("@");
    editor.composing = true;
    // The rows from the last refresh are still there, so the key handler has to look at the
    // composing state itself.
    EXPECT_FALSE(press(Qt::Key_Down));
    suggestions.refresh();
    EXPECT_TRUE(suggestions.items().isEmpty());
    editor.composing = false;

    editor.focusedInWindow = false;
    suggestions.refresh();
    EXPECT_FALSE(suggestions.context().has_value());
    editor.focusedInWindow = true;

    // Moving only the position selects the typed '@', and a selection gives no context.
    editor.cursor.setPosition(0, QTextCursor::KeepAnchor);
    suggestions.refresh();
    EXPECT_FALSE(suggestions.context().has_value());
}

TEST_F(Suggestions, ADismissedContextStaysDismissedUntilTheTextMovesOn) {
    typeAndRefresh("@pe");
    ASSERT_TRUE(press(Qt::Key_Escape));
    suggestions.refresh();
    EXPECT_FALSE(suggestions.context().has_value());
    // The draft "@per" differs from the dismissed context and opens the popup again, but the
    // dismissal is remembered for when the text returns to "@pe".
    typeAndRefresh("r");
    EXPECT_EQ(suggestions.items().size(), 3);
    editor.backspace();
    suggestions.refresh();
    EXPECT_FALSE(suggestions.context().has_value()) << "back at the dismissed '@pe'";

    QSignalSpy itemsChanged(&suggestions, &ComposerSuggestions::itemsChanged);
    suggestions.beginMention();
    // A space is put before the '@' because a mention has to start a word; the rows are there
    // without another refresh.
    EXPECT_EQ(editor.suggestionText(), QStringLiteral("@pe @"));
    EXPECT_EQ(suggestions.items().size(), 3);
    suggestions.refresh();
    EXPECT_EQ(itemsChanged.count(), 1) << "an equal list notifies nobody";
}

TEST_F(Suggestions, AcceptingReplacesWhatWasTypedWithAChipOrTheCommand) {
    suggestions.allowsAll = true;
    typeAndRefresh("Hi @al");
    suggestions.accept(suggestions.items().first());
    // The whole "@al" is replaced, and a space follows the chip so that typing can go on.
    EXPECT_EQ(editor.draft(), QStringLiteral("Hi <users/all> "));
    EXPECT_EQ(editor.shown(), QStringLiteral("Hi @all "));
    EXPECT_EQ(editor.focusRequests, 1);
    EXPECT_FALSE(suggestions.context().has_value());

    typeAndRefresh("@2");
    ASSERT_TRUE(press(Qt::Key_Tab));
    EXPECT_EQ(editor.draft(), QStringLiteral("Hi <users/all> <users/2> "));
    EXPECT_EQ(editor.shown(), QStringLiteral("Hi @all @Person 2 "));

    editor.document.clear();
    typeAndRefresh("/se");
    // The Enter key of the number pad carries this modifier by itself, so it does not count as
    // modified.
    ASSERT_TRUE(press(Qt::Key_Enter, Qt::KeypadModifier));
    EXPECT_EQ(editor.draft(), QStringLiteral("/search "));
}

TEST_F(Suggestions, ARowWhoseContextNoLongerMatchesOnlyDismisses) {
    typeAndRefresh("@pe");
    const ComposerSuggestion row = suggestions.items().first();
    // No refresh follows, so the row still belongs to "@pe" while the text already says "@pex".
    // Accepting it must not replace a range that has moved on.
    editor.type("x");
    suggestions.accept(row);
    EXPECT_EQ(editor.draft(), QStringLiteral("@pex"));
    EXPECT_FALSE(suggestions.context().has_value());
    // The dismissed context is the one the row was made for, not the one now in the text.
    EXPECT_EQ(suggestions.dismissedContext,
              (ComposerContext{ComposerContext::Kind::mention, {0, 3}, QStringLiteral("pe")}));
}

TEST_F(Suggestions, AGoneOrDisabledEditorEndsThePopup) {
    typeAndRefresh("@");
    editor.focusable = false;
    EXPECT_FALSE(press(Qt::Key_Down));
    suggestions.beginMention();
    // An editor that cannot take focus gets no second '@'.
    EXPECT_EQ(editor.suggestionText(), QStringLiteral("@"));
    suggestions.refresh();
    EXPECT_TRUE(suggestions.items().isEmpty());

    ComposerSuggestions orphan;
    {
        DocumentEditor shortLived;
        // The editor is destroyed at the end of this block while the suggestions live on; they
        // have to forget it rather than keep a dangling pointer.
        orphan.setEditor(&shortLived);
    }
    EXPECT_EQ(orphan.editor(), nullptr);
    orphan.refresh();
    EXPECT_FALSE(orphan.handleKey(Qt::Key_Escape, Qt::NoModifier));
}

} // namespace
