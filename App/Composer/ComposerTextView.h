#pragma once

#include "App/Composer/ComposerSuggestionEditor.h"

#include <QList>
#include <QPointer>
#include <QTextEdit>
#include <QUrl>

#include <functional>

namespace orvane {

class ComposerSuggestions;

// The composer's editor: plain text in which each mention is a chip. It reports what the user
// means through its callbacks and never talks to the model. Suggestions see every key first;
// Return and keypad Enter send as the owner's settings say; pasted or dropped files go to the
// callbacks; copying puts readable plain text on the clipboard, and the token form beside it for
// the composer itself. While `canFocus` is false it takes no focus, keys or drops. Main thread
// only.
class ComposerTextView final : public QTextEdit, public ComposerSuggestionEditor {
    Q_OBJECT

public:
    explicit ComposerTextView(QWidget *parent = nullptr);

    std::function<void()> onSend;
    std::function<void(QUrl)> onFile;
    std::function<bool(QList<QUrl>)> onFiles;
    std::function<void(bool)> onFileDrag;
    std::function<bool()> onEscape;
    std::function<bool()> onEditLast;
    bool sendOnReturn = false;
    QPointer<ComposerSuggestions> suggestions;
    // Where pasted images are written; empty: pastedImagesFolder().
    QString pastedImagesFolder;

    // Replaces the whole text with `tokenForm`, chips labelled from `members`, as no undo step:
    // undoing must never bring back a text that was sent or belongs to another conversation.
    void replaceText(const QString &tokenForm, const QList<ChatMember> &members);
    // Gives the chips new labels, again outside the undo history.
    void relabelChips(const QList<ChatMember> &members);
    // Ends an input method's composition: its text becomes ordinary text.
    void finishComposition();
    // Whether the change signals come from the user's own editing (not from replaceText or
    // relabelChips).
    [[nodiscard]] bool isApplyingOutsideChange() const { return m_applyingOutsideChange; }

    // The editor as the suggestions see it.
    [[nodiscard]] QString suggestionText() const override;
    [[nodiscard]] ComposerTextRange selectedRange() const override;
    [[nodiscard]] bool canFocus() const override { return m_canFocus; }
    // False: the editor refuses focus, keys and drops.
    void setCanFocus(bool canFocus);
    [[nodiscard]] bool hasMarkedText() const override;
    [[nodiscard]] bool hasFocusInWindow() const override;
    void takeFocus() override;
    void insertComposerText(ComposerTextRange range, const QString &tokenForm,
                            const QList<ChatMember> &members) override;

    // The local files among `mime`'s URLs, in order.
    [[nodiscard]] static QList<QUrl> fileURLs(const QMimeData *mime);

Q_SIGNALS:
    // An input method's composition has ended, with the text it committed (empty when cancelled);
    // the committed text is already in the editor.
    void compositionEnded(const QString &committed);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    void send();
    void paste(const QMimeData &source);
    void reportFileDrag(bool over);
    void acceptFileDrag(QDragMoveEvent *event);
    // Typing next to a chip takes the editor's font, never the chip's format.
    void keepTypingPlain();

    bool m_canFocus = true;
    bool m_applyingOutsideChange = false;
    bool m_dropping = false;
};

} // namespace orvane
