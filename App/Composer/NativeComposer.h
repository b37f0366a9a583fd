#pragma once

#include "Chat/ChatMember.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace orvane {

class ComposerSuggestions;
class ComposerTextView;

// What the composer bar asks of its editor, rebuilt by the bar whenever what it shows changes:
// the draft (read and written through `text` and `setText`), focus requests, settings, the
// suggestion state and the callbacks through which the editor reports what the user means.
struct NativeComposer {
    std::function<QString()> text;
    std::function<void(QString)> setText;
    // Each new value asks the editor to take the focus once.
    QUuid focusID;
    bool canFocus = true;
    bool sendOnReturn = false;
    // The editor's font is the interface font of 13 × textScale.
    double textScale = 1.0;
    QPointer<ComposerSuggestions> suggestions;
    QList<ChatMember> members;
    bool allowsAll = false;
    // Names what the composer writes to; a new scope resets the suggestions.
    QString scope;
    std::function<void()> onSend;
    std::function<void(QUrl)> onFile;
    std::function<bool(QList<QUrl>)> onFiles;
    std::function<void(bool)> onFileDrag;
    std::function<bool()> onEscape;
    std::function<bool()> onEditLast;

    class Coordinator;
};

// Keeps one editor in step with the latest NativeComposer: a user's edit writes the draft at
// once, a draft changed elsewhere reaches the editor at the next update, never both. A draft
// changed while an input method composes waits until the composition ends, and what it committed
// then joins the new draft at the caret. Deferred steps run on the event loop and read the
// configuration of the moment they run.
class NativeComposer::Coordinator final : public QObject {
    Q_OBJECT

public:
    // The editor is made with `value`'s settings and empty; the first update fills it.
    Coordinator(NativeComposer value, QWidget *parentWidget);

    [[nodiscard]] ComposerTextView &view() const { return *m_view; }
    // The latest configuration; replaced by every update.
    [[nodiscard]] const NativeComposer &parent() const { return m_parent; }
    [[nodiscard]] const std::optional<QUuid> &lastFocus() const { return m_lastFocus; }

    void update(NativeComposer value);

private:
    // True when it replaced the editor's text.
    bool syncDraft();
    void textDidChange();
    void selectionDidChange();
    void compositionEnded(const QString &committed);

    NativeComposer m_parent;
    std::optional<QUuid> m_lastFocus;
    // A draft set elsewhere waits for the composition to end.
    bool m_draftWaiting = false;
    ComposerTextView *m_view;
};

} // namespace orvane
