#pragma once

#include <QFont>
#include <QString>
#include <QTextCharFormat>

#include <optional>

namespace orvane {

// A mention chip in the composer's document: one U+FFFC whose character format is an inline
// object of our own type carrying the person's resource name, the name shown after "@" and the
// chip's font. The chip keeps its resource name, so the draft survives whatever the members.
struct ComposerMentionAttachment {
    static constexpr int kObjectType = QTextFormat::UserObject + 1;

    QString userID;
    QString label;

    friend bool operator==(const ComposerMentionAttachment &, const ComposerMentionAttachment &) = default;

    // The format of the chip's character.
    [[nodiscard]] QTextCharFormat format(const QFont &font) const;
    // The chip a character format holds, if it is one.
    [[nodiscard]] static std::optional<ComposerMentionAttachment> from(const QTextFormat &format);
    // The same format showing another label.
    [[nodiscard]] static QTextCharFormat relabelled(QTextCharFormat format, const QString &label);
    // What the chip reads, and what assistive technology says for it.
    [[nodiscard]] QString chipText() const { return QLatin1Char('@') + label; }
    [[nodiscard]] QString accessibleName() const { return QStringLiteral("Mention ") + label; }
};

} // namespace orvane
