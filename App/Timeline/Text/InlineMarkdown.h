#pragma once

#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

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
        enum class Kind : quint8 { text, emphasis, strong, strikethrough, code, link };
        Kind kind = Kind::text;
        // The characters of a `text` or `code` node, or the address of a `link` as written (escapes
        // resolved, not yet checked): a stretch of the message, or of the tree's own characters
        // where resolving escapes or joining stretches made new text.
        bool ownCharacters = false;
        qsizetype start = 0;
        qsizetype length = 0;
        // Positions in the tree's nodes; -1 for none.
        qsizetype firstChild = -1;
        qsizetype next = -1;
    };

    // The nodes of one message in a single vector, linked by position, so that a message costs a
    // few allocations however much syntax it holds. `first` starts the top-level nodes.
    struct Tree {
        QStringView message;
        QString ownCharacters;
        std::vector<Node> nodes;
        qsizetype first = -1;

        [[nodiscard]] QStringView characters(const Node &node) const {
            return (node.ownCharacters ? QStringView(ownCharacters) : message).sliced(node.start, node.length);
        }
    };

    // The parser's own storage, kept between parses.
    struct Workspace;

    InlineMarkdown();
    ~InlineMarkdown();
    InlineMarkdown(const InlineMarkdown &) = delete;
    InlineMarkdown &operator=(const InlineMarkdown &) = delete;

    // The tree of `text`, valid until the next parse; `text` must outlive it. The tree's and the
    // parser's storage are kept from parse to parse, so that long messages reuse the memory of
    // earlier ones instead of each asking the system for fresh pages.
    [[nodiscard]] const Tree &parse(QStringView text);

private:
    Tree m_tree;
    const std::unique_ptr<Workspace> m_workspace;
};

} // namespace orvane
