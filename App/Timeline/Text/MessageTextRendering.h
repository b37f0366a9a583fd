#pragma once

#include <QString>

namespace orvane {

// The rich text (an HTML fragment for Qt's rich-text engine) of a message body: its inline
// Markdown as emphasis, strong, strikethrough, code and links, and everything else escaped as
// text with its spaces and line breaks kept. Links stay only where MessageLinkPolicy lets them
// open; any other link shows its label as plain text. Never fails; nothing is cached.
[[nodiscard]] QString renderedMessageText(const QString &text);

} // namespace orvane
