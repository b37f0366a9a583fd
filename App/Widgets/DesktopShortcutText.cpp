/*
 * Replaces each run of adjacent modifier signs with words and copies other characters through. A
 * run is first gathered into a bit mask, so the order and repeats of its signs don't affect the
 * result.
 */
#include "App/Widgets/DesktopShortcutText.h"

#include <QStringList>

namespace orvane {

namespace {

enum Modifier { control = 1, alternate = 2, shift = 4 };

// Zero marks an ordinary character. ⌘ and ⌃ share a bit, so "⌃⌘K" reads "Ctrl+K" with a single
// "Ctrl".
int modifierOf(QChar sign) {
    switch (sign.unicode()) {
    case 0x2318: // ⌘
    case 0x2303: // ⌃
        return control;
    case 0x2325: // ⌥
        return alternate;
    case 0x21E7: // ⇧
        return shift;
    default:
        return 0;
    }
}

} // namespace

QString desktopShortcutText(const QString &text) {
    QString result;
    qsizetype index = 0;
    while (index < text.size()) {
        int modifiers = 0;
        while (index < text.size() && modifierOf(text.at(index)) != 0)
            modifiers |= modifierOf(text.at(index++));
        if (modifiers == 0) {
            result += text.at(index++);
            continue;
        }
        QStringList words;
        if (modifiers & control)
            words.append(QStringLiteral("Ctrl"));
        if (modifiers & alternate)
            words.append(QStringLiteral("Alt"));
        if (modifiers & shift)
            words.append(QStringLiteral("Shift"));
        result += words.join(u'+');
        // A run at the end of the text or before a space gets no "+"; the space itself is copied
        // on the next pass.
        const bool keyFollows = index < text.size() && !text.at(index).isSpace();
        if (keyFollows)
            result += u'+';
    }
    return result;
}

} // namespace orvane
