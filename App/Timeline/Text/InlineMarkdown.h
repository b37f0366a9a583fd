#pragma once

#include <QString>

#include <list>

namespace orvane {

// Inline Markdown of message bodies: *emphasis* and _emphasis_, **strong**, ~~strikethrough~~,
// `code`, [links](address), <scheme:autolinks> and <mail@autolinks>, and bare web addresses as
// the LinkDetector finds them. Nothing else is syntax: headings, lists, quotes, code blocks,
// HTML and "<users/…>" mentions stay the text they are, and every space and line break is kept.
// Backslash escapes work as usual; character references are not decoded, so "&amp;" stays as
// typed. The parse never fails: what is not syntax is text.
class InlineMarkdown final {
public:
    struct Node {
        enum class Kind { text, emphasis, strong, strikethrough, code, link };
        Kind kind = Kind::text;
        // The text of `text` and `code` nodes.
        QString text;
        // The address of a `link`, as written (escapes resolved, not yet checked).
        QString destination;
        std::list<Node> children;
    };

    InlineMarkdown() = delete;

    [[nodiscard]] static std::list<Node> parse(const QString &text);
};

} // namespace orvane
