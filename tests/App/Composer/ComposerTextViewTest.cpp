/*
 * Drives a text editor and its coordinator with key, input-method, clipboard and drag events, and
 * checks the owner's side: the draft string and the ordered list of callbacks. A test changes the
 * fixture's plain fields and calls update(), which hands a newly built value to the coordinator
 * and runs the event loop; edits come back through setText into the draft. The document is also
 * read straight from the view, as a draft stores it or as a person reads it, because the editor
 * and the draft may differ while an input method is composing. Paste tests write real files under
 * a temporary folder and look at their names, modes and bytes.
 */
#include "App/AppModel/Composer/MentionToken.h"
#include "App/Composer/ComposerSuggestions.h"
#include "App/Composer/ComposerText.h"
#include "App/Composer/ComposerTextView.h"
#include "App/Composer/NativeComposer.h"
#include "ComposerTestMembers.h"
#include "support/FileCutRecorder.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// One editor under a coordinator, configured as a composer bar would, with the draft and every
// callback recorded here.
class ComposerEditor : public ::testing::Test {
protected:
    // Stands for the owner's stored draft: the editor reads it through the text callback and
    // writes it through setText, and tests set it to imitate a change made elsewhere.
    QString draft;
    QStringList calls;
    // One entry for each onFiles call, so a test can tell two files dropped together from two
    // separate drops.
    QList<QList<QUrl>> droppedFiles;
    // The answers the callbacks give the editor. The lambdas read them through this when they run,
    // so a change counts without a new value().
    bool escapeHandled = true;
    bool editLastHandled = true;
    bool filesTaken = true;
    ComposerSuggestions suggestions;
    TemporaryFolder folder;
    // Declared after the draft, the call list, the suggestions and the folder. Members are
    // destroyed in reverse order, so those are still there while the window and its child widgets
    // go.
    QWidget window;
    NativeComposer::Coordinator *coordinator = nullptr;

    // Takes a snapshot: focusID, canFocus, sendOnReturn, members and scope are read when this
    // runs, so a test that changes one of them must call update() before the editor can know. The
    // draft and the callbacks go through this and see the fixture as it is at the time.
    NativeComposer value() {
        NativeComposer value;
        value.text = [this] { return draft; };
        value.setText = [this](QString text) { draft = std::move(text); };
        value.focusID = focusID;
        value.canFocus = canFocus;
        value.sendOnReturn = sendOnReturn;
        value.suggestions = &suggestions;
        value.members = members;
        value.allowsAll = true;
        value.scope = scope;
        value.onSend = [this] { calls.append(QStringLiteral("send")); };
        // Records the bare file name, which keeps the expected strings free of the temporary
        // folder's path.
        value.onFile = [this](QUrl url) { calls.append(QStringLiteral("file ") + url.fileName()); };
        value.onFiles = [this](QList<QUrl> urls) {
            calls.append(QStringLiteral("files"));
            droppedFiles.append(urls);
            return filesTaken;
        };
        value.onFileDrag = [this](bool over) { calls.append(over ? QStringLiteral("drag in") : QStringLiteral("drag out")); };
        value.onEscape = [this] {
            calls.append(QStringLiteral("escape"));
            return escapeHandled;
        };
        value.onEditLast = [this] {
            calls.append(QStringLiteral("edit last"));
            return editLastHandled;
        };
        return value;
    }

    // A new ID is a new request for focus; passing the same one again asks for nothing.
    QUuid focusID = QUuid::createUuid();
    bool canFocus = true;
    bool sendOnReturn = false;
    // The account, then the conversation, then the thread after the last slash. It ends in a slash
    // here because no thread is open.
    QString scope = QStringLiteral("users/1/spaces/A/");
    // Both names start with "Ad", so "@adr" is the shortest start of a name that fits Adrian and
    // not Ada.
    QList<ChatMember> members{composertest::member(QStringLiteral("users/1"), QStringLiteral("Ada")),
                              composertest::member(QStringLiteral("users/2"), QStringLiteral("Adrian"))};

    void SetUp() override {
        window.resize(420, 120);
        coordinator = new NativeComposer::Coordinator(value(), &window);
        view().setGeometry(0, 0, 420, 120);
        // Must be set before the first paste, so that images land in the temporary folder. The
        // folder itself is not created here; one test relies on it being absent until an image is
        // stored.
        view().pastedImagesFolder = folder.filePath(QStringLiteral("Velquor Pasted Images"));
        window.show();
        update();
    }

    ComposerTextView &view() { return coordinator->view(); }
    // The owner's redraw after any change of its state, and the deferred steps it schedules.
    void update() {
        coordinator->update(value());
        // Deferred steps such as focus requests run here. A test that calls coordinator->update()
        // by itself leaves them waiting.
        QCoreApplication::processEvents();
    }
    // Changes the text from the owner's side. Typed keys take the other path, from the editor to
    // the draft, and differ in undo.
    void setDraft(const QString &text) {
        draft = text;
        update();
    }
    // A replaced draft leaves the caret near its old place, so a test that expects a key to act at
    // the end of the text calls this first.
    void caretToEnd() {
        QTextCursor cursor = view().textCursor();
        cursor.movePosition(QTextCursor::End);
        view().setTextCursor(cursor);
    }
    // Shows text that is still being composed, replacing any earlier composing text. No commit
    // string is set, so nothing is entered yet.
    void compose(const QString &preedit) {
        QInputMethodEvent event(preedit, {});
        QCoreApplication::sendEvent(&view(), &event);
    }
    // The event carries no composing text, so it ends a running composition as well as entering
    // the text. An empty string therefore cancels the composition.
    void commit(const QString &text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(&view(), &event);
    }
};

// One key press and its outcome. When sends is false, the key must add a line break to the draft
// instead.
struct ReturnCase {
    const char *draft;
    bool sendOnReturn;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool sends;
};

TEST_F(ComposerEditor, ReturnSendsAsTheSettingsAndTheDraftSay) {
    // With the setting off, a plain Return sends a draft that starts with a known command; an
    // unknown command or a space before the slash makes it ordinary text. Ctrl sends with the
    // setting on or off, even with Shift. With the setting on, Shift, Alt or Meta without Ctrl
    // gives a new line, while the keypad modifier does not prevent sending.
    const ReturnCase cases[] = {
        {"/search budget", false, Qt::Key_Return, Qt::NoModifier, true},
        {"/unknown words", false, Qt::Key_Return, Qt::NoModifier, false},
        {" /search budget", false, Qt::Key_Return, Qt::NoModifier, false},
        {"hello", false, Qt::Key_Return, Qt::NoModifier, false},
        {"hello", false, Qt::Key_Return, Qt::ControlModifier, true},
        {"hello", false, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"hello", true, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"hello", true, Qt::Key_Return, Qt::NoModifier, true},
        {"hello", true, Qt::Key_Enter, Qt::KeypadModifier, true},
        {"hello", true, Qt::Key_Return, Qt::ShiftModifier, false},
        {"hello", true, Qt::Key_Return, Qt::AltModifier, false},
        {"hello", true, Qt::Key_Return, Qt::MetaModifier, false},
    };
    for (const ReturnCase &c : cases) {
        // Several rows share the text "hello", so the trace adds the setting and the modifiers to
        // tell them apart.
        SCOPED_TRACE(std::string(c.draft) + (c.sendOnReturn ? " on " : " off ") + std::to_string(int(c.modifiers)));
        sendOnReturn = c.sendOnReturn;
        calls.clear();
        setDraft(QString::fromUtf8(c.draft));
        // The expected draft has its line break after the last character, so the caret must be
        // there when the key arrives.
        caretToEnd();
        QTest::keyClick(&view(), c.key, c.modifiers);
        // The send callback here clears nothing, so after a send the draft must be exactly as
        // before; a stray line break would show in the next check.
        EXPECT_EQ(calls, c.sends ? QStringList{QStringLiteral("send")} : QStringList());
        // A new line is "\n" in the draft, never a line separator.
        EXPECT_EQ(draft, c.sends ? QString::fromUtf8(c.draft) : QString::fromUtf8(c.draft) + u'\n');
    }
}

TEST_F(ComposerEditor, ReturnDuringCompositionNeverSendsButCommits) {
    // The setting, the known command and the Ctrl key below would each be enough to send, so only
    // the running composition can hold the send back.
    sendOnReturn = true;
    setDraft(QStringLiteral("/search budget"));
    caretToEnd();
    compose(QStringLiteral("ni"));
    ASSERT_TRUE(view().hasMarkedText());
    // Composing changes nothing in the draft until it is committed.
    EXPECT_EQ(draft, QStringLiteral("/search budget"));
    // Return is used up by ending the composition: "ni" joins the draft, and neither a send nor a
    // line break follows.
    QTest::keyClick(&view(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(view().hasMarkedText());
    EXPECT_EQ(draft, QStringLiteral("/search budgetni"));
    compose(QStringLiteral("ma"));
    QTest::keyClick(&view(), Qt::Key_Return);
    EXPECT_EQ(draft, QStringLiteral("/search budgetnima"));
    EXPECT_TRUE(calls.isEmpty());
    // A commit can also arrive with no composing text before it. It goes in at the caret, which
    // the earlier commits left at the end.
    commit(QStringLiteral("你"));
    EXPECT_EQ(draft, QStringLiteral("/search budgetnima你"));
}

TEST_F(ComposerEditor, ADraftSetDuringACompositionWaitsForItsEndAndKeepsWhatItCommitted) {
    QTest::keyClicks(&view(), QStringLiteral("sent text"));
    compose(QStringLiteral("ni"));
    setDraft(QStringLiteral("recovered"));
    // The composition goes on undisturbed, and the editor's old text reaches no draft.
    EXPECT_TRUE(view().hasMarkedText());
    // With false the text comes back as a draft stores it, mention tokens included; with true it
    // comes back with readable labels. Composing text is not part of the document, so "ni" is
    // absent.
    EXPECT_EQ(serializedComposerText(*view().document(), false), QStringLiteral("sent text"));
    // A further change of the composing text must not make the editor write its outdated "sent
    // text" over the new draft.
    compose(QStringLiteral("nih"));
    EXPECT_EQ(draft, QStringLiteral("recovered"));
    // The end of the composition lets the waiting draft in. "recovered" replaces "sent text", and
    // only the newly committed character is carried over, after it.
    commit(QStringLiteral("你"));
    EXPECT_EQ(draft, QStringLiteral("recovered你"));
    EXPECT_EQ(serializedComposerText(*view().document(), false), draft);

    // A cancelled composition leaves the new draft as it came.
    compose(QStringLiteral("ma"));
    setDraft(QString());
    // Nothing is committed, so the waiting empty draft is all that remains: neither "ma" nor the
    // earlier text may come back.
    commit(QString());
    EXPECT_FALSE(view().hasMarkedText());
    EXPECT_TRUE(view().document()->isEmpty());
    EXPECT_EQ(draft, QString());
}

TEST_F(ComposerEditor, ADraftSetElsewhereIsNoUndoStep) {
    QTest::keyClicks(&view(), QStringLiteral("sent text"));
    EXPECT_EQ(draft, QStringLiteral("sent text"));
    setDraft(QString());
    EXPECT_TRUE(view().document()->isEmpty());
    // Undo must not bring back text the owner has taken away, for example after sending it.
    QTest::keyClick(&view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(view().document()->isEmpty());
    EXPECT_EQ(draft, QString());
    // The user's own typing can still be undone.
    QTest::keyClicks(&view(), QStringLiteral("new"));
    QTest::keyClick(&view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(draft, QString());
}

TEST_F(ComposerEditor, AReplacedDraftKeepsTheCaretWithinTheNewText) {
    // Selects from 10 to 12 with the caret at the far end, so that the start of the selection and
    // the caret are different positions and the checks can tell which one is kept.
    const auto caretAt12 = [this](const QString &text) {
        setDraft(text);
        QTextCursor cursor = view().textCursor();
        cursor.setPosition(10);
        cursor.setPosition(12, QTextCursor::KeepAnchor);
        view().setTextCursor(cursor);
    };
    caretAt12(QStringLiteral("0123456789abcdef"));
    // The new text has 5 characters, so position 10 no longer exists and the caret stops at the
    // end, 5.
    setDraft(QStringLiteral("short"));
    EXPECT_EQ(view().textCursor().position(), 5);
    EXPECT_FALSE(view().textCursor().hasSelection());
    caretAt12(QStringLiteral("0123456789abcdef"));
    // The new text has 24 characters, so both 10 and 12 would fit. Landing on 10 is thus a choice
    // of the start, not a result of clamping.
    setDraft(QStringLiteral("0123456789abcdefghijklmn"));
    // The selection's start stays; its length does not.
    EXPECT_EQ(view().textCursor().position(), 10);
    EXPECT_FALSE(view().textCursor().hasSelection());
}

TEST_F(ComposerEditor, UpArrowAndEscapeReachTheOwnerOnlyWhenTheEditorLetsThemThrough) {
    // The draft is empty here, so the key has nothing to do in the editor and goes to the owner.
    QTest::keyClick(&view(), Qt::Key_Up);
    EXPECT_EQ(calls, QStringList{QStringLiteral("edit last")});
    calls.clear();
    // A mention on its own counts as content, so the Up key stays with the editor.
    setDraft(QStringLiteral("<users/1>"));
    QTest::keyClick(&view(), Qt::Key_Up);
    EXPECT_TRUE(calls.isEmpty());

    // Escape first closes the suggestions, and only then reaches the owner.
    setDraft(QString());
    QTest::keyClicks(&view(), QStringLiteral("@ad"));
    ASSERT_TRUE(suggestions.context());
    QTest::keyClick(&view(), Qt::Key_Escape);
    EXPECT_FALSE(suggestions.context());
    EXPECT_TRUE(calls.isEmpty());
    QTest::keyClick(&view(), Qt::Key_Escape);
    EXPECT_EQ(calls, QStringList{QStringLiteral("escape")});
}

TEST_F(ComposerEditor, ReturnWithSuggestionsListedInsertsAChipAndDoesNotSend) {
    // Gives Return a second possible meaning. The listed suggestion must win over sending.
    sendOnReturn = true;
    update();
    QTest::keyClicks(&view(), QStringLiteral("Hi @adr"));
    ASSERT_FALSE(suggestions.items().isEmpty());
    QTest::keyClick(&view(), Qt::Key_Return);
    EXPECT_TRUE(calls.isEmpty());
    // The typed "@adr" is replaced by the token and one space, which lets the next word be typed
    // straight on.
    EXPECT_EQ(draft, QStringLiteral("Hi <users/2> "));
    QTest::keyClicks(&view(), QStringLiteral("ok"));
    EXPECT_EQ(draft, QStringLiteral("Hi <users/2> ok"));
    EXPECT_EQ(serializedComposerText(*view().document(), true), QStringLiteral("Hi @Adrian ok"));
}

TEST_F(ComposerEditor, WhileItCannotTakeFocusTheEditorRefusesKeysDragsAndFocus) {
    view().setFocus();
    // The window's own focusWidget() names its focused child even while the window is not active,
    // so the check does not depend on the desktop giving it focus.
    ASSERT_EQ(window.focusWidget(), &view());
    canFocus = false;
    update();
    EXPECT_EQ(window.focusWidget(), nullptr);
    EXPECT_EQ(view().focusPolicy(), Qt::NoFocus);
    // QTest delivers these keys to the editor whether or not it has focus, so the empty draft
    // shows that the editor itself refuses them.
    QTest::keyClicks(&view(), QStringLiteral("abc"));
    QTest::keyClick(&view(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(draft, QString());
    EXPECT_TRUE(calls.isEmpty());

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(folder.filePath(QStringLiteral("a.txt")))});
    // A scroll area receives its drags at the viewport, so that is where the event is sent.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view().viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(ComposerEditor, FocusRequestsAreReadWhenTheyRun) {
    view().clearFocus();
    canFocus = false;
    // This request arrives while focus is forbidden. It is used up and must not be kept for later.
    focusID = QUuid::createUuid();
    update();
    EXPECT_NE(window.focusWidget(), &view());
    // The same request once focus is allowed again asks nothing; a new one does.
    canFocus = true;
    update();
    EXPECT_NE(window.focusWidget(), &view());
    focusID = QUuid::createUuid();
    update();
    EXPECT_EQ(window.focusWidget(), &view());
    // A later update that forbids focus wins over a request still waiting.
    view().clearFocus();
    focusID = QUuid::createUuid();
    // Goes past the update() helper on purpose: the event loop does not run, so the request is
    // still waiting when canFocus changes. It must look at canFocus when it runs, not when it was
    // made.
    coordinator->update(value());
    canFocus = false;
    update();
    EXPECT_NE(window.focusWidget(), &view());
}

TEST_F(ComposerEditor, CopyingPutsReadablePlainTextOnTheClipboardAndTheTokensBesideIt) {
    setDraft(QStringLiteral("Hi <users/1>!"));
    view().selectAll();
    view().copy();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    EXPECT_EQ(copied->text(), QStringLiteral("Hi @Ada!"));
    EXPECT_FALSE(copied->hasHtml());
    // Compares the whole list, so an additional format, such as rich text, would fail the test.
    EXPECT_EQ(copied->formats(),
              (QStringList{QStringLiteral("text/plain"), QStringLiteral("application/x-velquor-composer-tokens")}));
}

// The clipboard takes ownership of the data, so callers allocate it with new and must not delete
// it or paste it a second time.
void paste(ComposerTextView &view, QMimeData *mime) {
    QApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
}

// Encodes in memory, both to offer an image as raw PNG data and to have the bytes a stored file is
// compared with.
QByteArray pngOf(const QImage &image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

TEST_F(ComposerEditor, PastingFilesStagesTheFirstAndInsertsNoText) {
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QStringLiteral("/home/ann/report.pdf")),
                   QUrl::fromLocalFile(QStringLiteral("/home/ann/other.pdf"))});
    // File managers may offer names as text beside the URLs. The files take precedence, or the
    // name would end up in the draft too.
    mime->setText(QStringLiteral("report.pdf"));
    paste(view(), mime);
    EXPECT_EQ(calls, QStringList{QStringLiteral("file report.pdf")});
    EXPECT_EQ(draft, QString());
}

TEST_F(ComposerEditor, PastedTextBeatsAnImageAndTokenShapedTextMentionsNobody) {
    auto *mime = new QMimeData;
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The image is offered as well as the text. Had it been used, there would be a file callback
    // and a folder for pasted images.
    mime->setData(QStringLiteral("image/png"), pngOf(image));
    mime->setText(QStringLiteral("ping <users/all> now"));
    paste(view(), mime);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(QDir(view().pastedImagesFolder).exists());
    EXPECT_TRUE(mentionTokenMatches(draft).isEmpty()) << draft.toStdString();
    EXPECT_EQ(serializedComposerText(*view().document(), true), QStringLiteral("ping <users/all> now"));
    // Loaded back as a draft, it is still text.
    const QString stored = draft;
    // Cleared first, so that the text is built anew from the stored draft and not just left in the
    // editor.
    setDraft(QString());
    setDraft(stored);
    EXPECT_EQ(serializedComposerText(*view().document(), true), QStringLiteral("ping <users/all> now"));
    EXPECT_EQ(serializedComposerText(*view().document(), false), stored);
}

TEST_F(ComposerEditor, PastedImagesBecomePrivatePngFiles) {
    QImage image(6, 3, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    auto *png = new QMimeData;
    png->setData(QStringLiteral("image/png"), pngOf(image));
    paste(view(), png);
    // The second image comes as an image object without ready PNG bytes, so the editor has to
    // encode it itself.
    auto *other = new QMimeData;
    other->setImageData(image);
    paste(view(), other);

    const QDir pasted(view().pastedImagesFolder);
    const QStringList files = pasted.entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2);
    // The name carries the date and the time to the second. The four hex digits leave room for two
    // images pasted within the same second, as may happen here.
    const QRegularExpression name(
        QStringLiteral("^Pasted image \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d [0-9A-F]{4}\\.png$"));
    QStringList staged;
    for (const QString &file : files) {
        EXPECT_TRUE(name.match(file).hasMatch()) << file.toStdString();
        staged.append(QStringLiteral("file ") + file);
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(pasted.filePath(file)).constData(), &status), 0);
        // The mask drops the file type bits. 0600 lets the owner read and write and gives nobody
        // else access.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(QImage(pasted.filePath(file)).size(), QSize(6, 3));
    }
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(pasted.path()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // The files are listed by name but staged in paste order. Within one second the hex digits
    // decide the name order, so both lists are compared sorted.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, staged);
    EXPECT_EQ(draft, QString());
}

// The draft names a pasted image as soon as the paste returns: a power cut at any moment leaves
// no file or the whole image under that name, and after the paste, the whole image.
TEST_F(ComposerEditor, APastedImageIsWholeOnTheDiskBeforeTheDraftNamesIt) {
    // The folder is made beforehand because the recorder is given it before the paste starts.
    ASSERT_TRUE(QDir().mkpath(view().pastedImagesFolder));
    QImage image(5, 5, QImage::Format_ARGB32);
    image.fill(Qt::yellow);
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("image/png"), pngOf(image));

    // The moments are in order, and the last one is taken as the state after the paste has
    // returned. Before that the file may be missing, but never partly written.
    std::vector<orvane::testing::FileCutRecorder::Leftover> moments;
    QStringList files;
    {
        // Must exist before the paste to record it. The leftovers are copied out before the block
        // ends, since the recorder goes with it.
        const orvane::testing::FileCutRecorder recorder(view().pastedImagesFolder);
        paste(view(), mime);
        files = QDir(view().pastedImagesFolder).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1);
        moments = recorder.leftovers(files.front());
    }
    QFile file(QDir(view().pastedImagesFolder).filePath(files.front()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_EQ(written, pngOf(image));
    for (std::size_t moment = 0; moment < moments.size(); ++moment) {
        EXPECT_FALSE(moments[moment].torn) << moment;
        for (const QByteArray &whole : moments[moment].whole)
            EXPECT_EQ(whole, written) << moment;
    }
    EXPECT_FALSE(moments.back().missing);
    EXPECT_EQ(moments.back().whole, std::set<QByteArray>{written});
}

TEST_F(ComposerEditor, APastedImageNeverGoesThroughALinkInItsFolder) {
    const QString folderPath = view().pastedImagesFolder;
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("elsewhere"))));
    // The images folder itself is the link here. An image written through it would land in
    // "elsewhere", which is why that folder must still be empty at the end.
    ASSERT_EQ(::symlink(QFile::encodeName(folder.filePath(QStringLiteral("elsewhere"))).constData(),
                        QFile::encodeName(folderPath).constData()),
              0);
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::green);
    auto *mime = new QMimeData;
    mime->setImageData(image);
    paste(view(), mime);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("elsewhere"))).isEmpty());
}

// Sends the events in the order a real drag produces them, with both copy and move on offer. The
// data is only borrowed, so it must live until the call returns.
void drag(QWidget &target, QMimeData &mime, bool drop) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &move);
    if (drop) {
        QDropEvent dropped(QPointF(12, 12), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &dropped);
    }
}

TEST_F(ComposerEditor, DroppedFilesGoToTheOwnerTogetherAndTextDropsStillInsert) {
    QMimeData files;
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/b.txt"))};
    files.setUrls(urls);
    drag(*view().viewport(), files, true);
    // Entering and moving each report "drag in". The drop reports "drag out" before it hands over
    // the files, so the owner's drag state is already cleared when they arrive.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("drag in"), QStringLiteral("drag in"), QStringLiteral("drag out"),
                                  QStringLiteral("files")}));
    EXPECT_EQ(droppedFiles, QList<QList<QUrl>>{urls});

    calls.clear();
    QMimeData text;
    text.setText(QStringLiteral("dropped"));
    drag(*view().viewport(), text, true);
    // Text is no file drag, so there is no "drag in", and the text goes into the editor without
    // reaching onFiles.
    EXPECT_EQ(calls, QStringList{QStringLiteral("drag out")});
    EXPECT_EQ(draft, QStringLiteral("dropped"));
}

TEST_F(ComposerEditor, ANewScopeForgetsTheDismissalAndNewMembersRelabelChips) {
    // No member has this ID yet, so the label falls back on the last part of it: users/3 reads
    // "@3".
    setDraft(QStringLiteral("Hi <users/3>"));
    EXPECT_EQ(serializedComposerText(*view().document(), true), QStringLiteral("Hi @3"));
    members.append(composertest::member(QStringLiteral("users/3"), QStringLiteral("Bea")));
    update();
    EXPECT_EQ(serializedComposerText(*view().document(), true), QStringLiteral("Hi @Bea"));
    EXPECT_EQ(draft, QStringLiteral("Hi <users/3>"));

    setDraft(QString());
    QTest::keyClicks(&view(), QStringLiteral("@"));
    QTest::keyClick(&view(), Qt::Key_Escape);
    ASSERT_TRUE(suggestions.dismissedContext);
    // A dismissal belongs to its scope. The "@" is still in the editor, so once the dismissal is
    // forgotten the suggestions are active again.
    scope = QStringLiteral("users/1/spaces/B/");
    update();
    EXPECT_FALSE(suggestions.dismissedContext);
    EXPECT_TRUE(suggestions.context());
}

TEST_F(ComposerEditor, CutAndPasteOrADropInsideTheComposerKeepTheChips) {
    // A chip the member list no longer names keeps its label too.
    setDraft(QStringLiteral("Hi <users/1> and <users/9>, <\u2060users/all> stays text"));
    // Kept aside because the cut empties the draft. It holds a known mention, an unknown one and
    // text that merely looks like a token, and the three must come back unchanged.
    const QString draftBefore = draft;
    view().selectAll();
    QTest::keyClick(&view(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(draft, QString());
    QTest::keyClick(&view(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(draft, draftBefore);
    EXPECT_EQ(serializedComposerText(*view().document(), true), QStringLiteral("Hi @Ada and @9, <users/all> stays text"));

    // Dropped where it was copied from, as a move within the editor ends.
    setDraft(QStringLiteral("<users/2>"));
    view().selectAll();
    view().copy();
    setDraft(QString());
    // The clipboard hands out const data while drag events take a mutable pointer, hence the cast.
    // The data is what the editor itself copied, so its tokens become chips again.
    drag(*view().viewport(), *const_cast<QMimeData *>(QApplication::clipboard()->mimeData()), true);
    EXPECT_EQ(draft, QStringLiteral("<users/2>"));
    EXPECT_EQ(serializedComposerText(*view().document(), true), QStringLiteral("@Adrian"));
}

TEST_F(ComposerEditor, TokensOfferedByAnotherProgramMentionNobody) {
    auto *foreign = new QMimeData;
    foreign->setText(QStringLiteral("ping"));
    // The format name is not enough to be believed. This data was not made by the editor's own
    // copy, so its plain text goes in and the token is ignored.
    foreign->setData(QStringLiteral("application/x-velquor-composer-tokens"), "ping <users/all>");
    paste(view(), foreign);
    EXPECT_EQ(draft, QStringLiteral("ping"));
}

} // namespace
