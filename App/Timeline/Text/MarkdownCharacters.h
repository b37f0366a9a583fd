#pragma once

#include <QChar>

namespace orvane {

// The character classes inline Markdown is written in, shared by its parser and its link scans.
struct MarkdownCharacters final {
    MarkdownCharacters() = delete;

    [[nodiscard]] static bool isAsciiPunctuation(QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
    }

    // Spaces and control characters end a link address. Most text is ASCII, where both are the
    // characters up to the space and DEL; only other characters need Unicode's tables.
    [[nodiscard]] static bool endsLinkAddress(QChar c) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            return u <= 0x20 || u == 0x7F;
        return c.isSpace() || c.category() == QChar::Other_Control;
    }
};

} // namespace orvane
