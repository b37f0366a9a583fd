/*
 * Handles keys, input methods, the clipboard and drags for the message editor, and passes the
 * outcome to its owner's callbacks. A key press goes to the suggestions first, then to Escape and
 * edit-last handling, and Return then ends a composition, sends, or starts a paragraph. Pasted and
 * dropped data meet in insertFromMimeData(), which restores chips from the editor's own selections
 * and leaves other pastes to paste(). Changes made on the owner's behalf run with
 * m_applyingOutsideChange raised, so listeners can tell them from typing.
 */
#include "App/Composer/ComposerTextView.h"

#include "App/AppModel/Composer/ComposerCommand.h"
#include "App/Composer/ComposerMentionAttachment.h"
#include "App/Composer/ComposerMentionCell.h"
#include "App/Composer/ComposerSuggestions.h"
#include "App/Composer/ComposerText.h"
#include "App/Composer/PastedImageFile.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

namespace orvane {

namespace {

// The keypad flag is left out on purpose of comparison: keypad Enter carries Qt::KeypadModifier
// and must still compare equal to Qt::NoModifier.
constexpr Qt::KeyboardModifiers kCountedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isReturn(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A selection of this editor on the clipboard or in a drag: the readable text for everyone else,
// and for the composer itself the token form beside it with the labels of its chips. Only data
// made in this process can be of this type, so no other program can put a mention into a draft.
class ComposerSelectionMimeData final : public QMimeData {
public:
    static constexpr const char *kTokenFormat = "application/x-velquor-composer-tokens";

    QList<ChatMember> chips;
};

} // namespace

ComposerTextView::ComposerTextView(QWidget *parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    document()->setDocumentMargin(8);
    setViewportMargins(0, 1, 0, 1);
    // The editor fills no background of its own, so what its parent paints behind it shows
    // through.
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Message composer"));
    setObjectName(QStringLiteral("message-composer"));
    ComposerMentionCell::install(*this, *document());
    connect(this, &QTextEdit::currentCharFormatChanged, this, &ComposerTextView::keepTypingPlain);
}

void ComposerTextView::setCanFocus(bool canFocus) {
    m_canFocus = canFocus;
    setFocusPolicy(canFocus ? Qt::StrongFocus : Qt::NoFocus);
}

void ComposerTextView::replaceText(const QString &tokenForm, const QList<ChatMember> &members) {
    // Raised before the edit and lowered after it, because the document's change signals fire
    // while the edit runs.
    m_applyingOutsideChange = true;
    // Disabling undo also clears the existing history, so no earlier text can be brought back
    // after the replacement.
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    orvane::insertComposerText(cursor, tokenForm, members, font());
    document()->setUndoRedoEnabled(true);
    m_applyingOutsideChange = false;
}

void ComposerTextView::relabelChips(const QList<ChatMember> &members) {
    m_applyingOutsideChange = true;
    document()->setUndoRedoEnabled(false);
    relabelMentionChips(*document(), members);
    document()->setUndoRedoEnabled(true);
    m_applyingOutsideChange = false;
}

void ComposerTextView::finishComposition() {
    if (!hasMarkedText())
        return;
    // The event has an empty preedit string and commits what was on display. It passes through
    // inputMethodEvent() below, so compositionEnded is emitted as for a normal commit. The reset
    // then makes the input method drop its own state, which could otherwise commit the same text
    // again.
    QInputMethodEvent finished;
    finished.setCommitString(textCursor().block().layout()->preeditAreaText());
    QCoreApplication::sendEvent(this, &finished);
    QGuiApplication::inputMethod()->reset();
}

void ComposerTextView::inputMethodEvent(QInputMethodEvent *event) {
    // Checked before the base class handles the event, since that clears the preedit text
    // hasMarkedText() looks for.
    const bool ending = hasMarkedText() && event->preeditString().isEmpty();
    QTextEdit::inputMethodEvent(event);
    if (ending)
        Q_EMIT compositionEnded(event->commitString());
}

QString ComposerTextView::suggestionText() const {
    // The raw text has one character for each document position: a chip is one U+FFFC and a
    // paragraph break one U+2029. Offsets into it therefore serve directly as cursor positions in
    // selectedRange() and insertComposerText().
    return document()->toRawText();
}

ComposerTextRange ComposerTextView::selectedRange() const {
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

bool ComposerTextView::hasMarkedText() const {
    // Preedit text lives in the layout of the cursor's block, not in the document, so the
    // serialized text lacks it until it is committed.
    const QTextLayout *layout = textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

bool ComposerTextView::hasFocusInWindow() const {
    const QWidget *focus = window()->focusWidget();
    // A window in which nothing has focus yet counts as this editor's too.
    return focus == nullptr || focus == this;
}

void ComposerTextView::takeFocus() {
    if (m_canFocus)
        setFocus(Qt::OtherFocusReason);
}

void ComposerTextView::insertComposerText(ComposerTextRange range, const QString &tokenForm,
                                          const QList<ChatMember> &members) {
    QTextCursor cursor = textCursor();
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    orvane::insertComposerText(cursor, tokenForm, members, font());
    // textCursor() returned a copy, so the editor's own cursor moves behind the inserted text only
    // here.
    setTextCursor(cursor);
    keepTypingPlain();
}

QList<QUrl> ComposerTextView::fileURLs(const QMimeData *mime) {
    QList<QUrl> files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

bool ComposerTextView::event(QEvent *event) {
    // The editor's own keys come before the window's shortcuts (Ctrl+Return is also a menu
    // command's, Escape the window's).
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (isReturn(key) || key == Qt::Key_Escape) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent() then handles, instead of triggering a shortcut.
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

void ComposerTextView::keyPressEvent(QKeyEvent *event) {
    // Accepted before anything else, so a key refused while m_canFocus is false does not travel on
    // to the parent widget.
    event->accept();
    if (!m_canFocus)
        return;
    if (suggestions && suggestions->handleKey(event->key(), event->modifiers()))
        return;
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & kCountedModifiers;
    const bool marked = hasMarkedText();
    if (!marked && modifiers == Qt::NoModifier) {
        // Copies: a callback may make the owner replace the callbacks while it runs.
        if (const auto escape = onEscape; key == Qt::Key_Escape && escape && escape())
            return;
        if (const auto editLast = onEditLast; key == Qt::Key_Up && document()->isEmpty() && editLast && editLast())
            return;
    }
    if (!isReturn(key)) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // Return ends an input method's composition, as the input method itself would.
    if (marked) {
        finishComposition();
        return;
    }
    // Plain Return sends when sendOnReturn is set or when the text parses as a command, even with
    // the setting off. Control sends whatever else is held, so Ctrl+Shift+Return sends too, while
    // Shift+Return falls through to a new paragraph.
    if ((modifiers == Qt::NoModifier && ComposerCommand::parse(serializedComposerText(*document(), false))) ||
        modifiers.testFlag(Qt::ControlModifier) || (sendOnReturn && modifiers == Qt::NoModifier)) {
        send();
        return;
    }
    // A new paragraph, whatever the modifier: the draft knows only "\n".
    QTextCursor cursor = textCursor();
    cursor.insertBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void ComposerTextView::send() {
    if (const auto send = onSend)
        send();
}

void ComposerTextView::focusOutEvent(QFocusEvent *event) {
    QTextEdit::focusOutEvent(event);
    // Focus that comes back before this runs keeps the popup.
    QTimer::singleShot(0, this, [this] {
        // A window keeps its focus widget when it merely becomes inactive, so switching to another
        // program does not dismiss the suggestions here.
        if (window()->focusWidget() != this && suggestions)
            suggestions->dismiss();
    });
}

void ComposerTextView::reportFileDrag(bool over) {
    if (const auto fileDrag = onFileDrag)
        fileDrag(over);
}

void ComposerTextView::acceptFileDrag(QDragMoveEvent *event) {
    reportFileDrag(true);
    // Answering with a copy tells the source that its file stays where it is; a source that offers
    // no copy is refused.
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ComposerTextView::dragEnterEvent(QDragEnterEvent *event) {
    if (!m_canFocus) {
        event->ignore();
        return;
    }
    if (!fileURLs(event->mimeData()).isEmpty()) {
        acceptFileDrag(event);
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void ComposerTextView::dragMoveEvent(QDragMoveEvent *event) {
    if (fileURLs(event->mimeData()).isEmpty()) {
        QTextEdit::dragMoveEvent(event);
        return;
    }
    if (!m_canFocus) {
        event->ignore();
        return;
    }
    acceptFileDrag(event);
}

void ComposerTextView::dragLeaveEvent(QDragLeaveEvent *event) {
    reportFileDrag(false);
    QTextEdit::dragLeaveEvent(event);
}

void ComposerTextView::dropEvent(QDropEvent *event) {
    reportFileDrag(false);
    const QList<QUrl> files = fileURLs(event->mimeData());
    if (files.isEmpty()) {
        // QTextEdit inserts the drop through insertFromMimeData(), where this flag keeps foreign
        // data away from paste(), so dropped image data is not staged as a file.
        m_dropping = true;
        QTextEdit::dropEvent(event);
        m_dropping = false;
        return;
    }
    const auto takeFiles = onFiles;
    if (!m_canFocus || !takeFiles || !takeFiles(files)) {
        event->ignore();
        return;
    }
    setFocus(Qt::OtherFocusReason);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

bool ComposerTextView::canInsertFromMimeData(const QMimeData *source) const {
    // With rich text off the base class looks only for text, so files and images must be let in
    // here.
    return source->hasUrls() || source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void ComposerTextView::insertFromMimeData(const QMimeData *source) {
    // A cut, copy or move inside the composer keeps its chips.
    if (const auto *own = dynamic_cast<const ComposerSelectionMimeData *>(source);
        own && own->hasFormat(QString::fromLatin1(ComposerSelectionMimeData::kTokenFormat))) {
        QTextCursor cursor = textCursor();
        orvane::insertComposerText(
            cursor, QString::fromUtf8(own->data(QString::fromLatin1(ComposerSelectionMimeData::kTokenFormat))),
            own->chips, font());
        setTextCursor(cursor);
        keepTypingPlain();
        return;
    }
    if (m_dropping || !source) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    paste(*source);
}

// Files first, then text, then an image.
void ComposerTextView::paste(const QMimeData &source) {
    const QList<QUrl> files = fileURLs(&source);
    const auto stageFile = onFile;
    if (!files.isEmpty()) {
        // Returns even without a callback, so the paths of copied files never end up as text. Of
        // several files the first is staged.
        if (stageFile)
            stageFile(files.first());
        return;
    }
    if (const std::optional<QUrl> image = pastedImageFile(source, pastedImagesFolder)) {
        if (stageFile)
            stageFile(*image);
        return;
    }
    QTextEdit::insertFromMimeData(&source);
}

// Other programs get readable plain text only: chips as "@" and the name, no rich text.
QMimeData *ComposerTextView::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    auto *mime = new ComposerSelectionMimeData;
    mime->setText(serializedComposerText(*document(), from, to, true));
    mime->setData(QString::fromLatin1(ComposerSelectionMimeData::kTokenFormat),
                  serializedComposerText(*document(), from, to, false).toUtf8());
    mime->chips = mentionChipMembers(*document(), from, to);
    return mime;
}

void ComposerTextView::keepTypingPlain() {
    // With a selection, setCurrentCharFormat() would reformat the selected text and turn its chips
    // into bare replacement characters. The chip test also ends the recursion, since setting the
    // format can emit the signal that calls this method.
    if (textCursor().hasSelection() || !ComposerMentionAttachment::from(currentCharFormat()))
        return;
    QTextCharFormat plain;
    plain.setFont(font());
    setCurrentCharFormat(plain);
}

} // namespace orvane
