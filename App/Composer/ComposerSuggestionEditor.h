#pragma once

#include "App/Composer/ComposerContext.h"
#include "Chat/ChatMember.h"

#include <QList>
#include <QString>

namespace orvane {

// What the suggestions need of the composer's editor. The editor implements it; the suggestions
// hold it weakly.
class ComposerSuggestionEditor {
public:
    virtual ~ComposerSuggestionEditor() = default;

    // The editor's text, each chip as U+FFFC, and its selection.
    [[nodiscard]] virtual QString suggestionText() const = 0;
    [[nodiscard]] virtual ComposerTextRange selectedRange() const = 0;
    // False while the composer is disabled: it then takes no focus and no keys.
    [[nodiscard]] virtual bool canFocus() const = 0;
    // An input method is composing (preedit text).
    [[nodiscard]] virtual bool hasMarkedText() const = 0;
    // False only when the editor is in a window whose keyboard focus is elsewhere.
    [[nodiscard]] virtual bool hasFocusInWindow() const = 0;
    virtual void takeFocus() = 0;
    // Replaces `range` with text in token form, every token a chip labelled from `members`, and
    // lets later typing take the editor's own font and colour.
    virtual void insertComposerText(ComposerTextRange range, const QString &tokenForm,
                                    const QList<ChatMember> &members) = 0;
};

} // namespace orvane
