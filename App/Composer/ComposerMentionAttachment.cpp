/*
 * Writes a mention into the properties of a character format and reads it back, so a chip can be
 * rebuilt from its format alone.
 */
#include "App/Composer/ComposerMentionAttachment.h"

namespace orvane {

namespace {

// format, from and relabelled share these keys, and a label is found only under the key it was
// written with.
enum Property { userIDProperty = QTextFormat::UserProperty + 1, labelProperty };

} // namespace

QTextCharFormat ComposerMentionAttachment::format(const QFont &font) const {
    QTextCharFormat format;
    format.setObjectType(kObjectType);
    // Centred on the line's x-height, so the chip's text sits on the line's baseline.
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    format.setFont(font);
    format.setProperty(userIDProperty, userID);
    format.setProperty(labelProperty, label);
    return format;
}

std::optional<ComposerMentionAttachment> ComposerMentionAttachment::from(const QTextFormat &format) {
    // The object type alone does not make a chip, the ID must be there too. A missing label still
    // gives a chip, with an empty label.
    if (format.objectType() != kObjectType || !format.hasProperty(userIDProperty))
        return std::nullopt;
    return ComposerMentionAttachment{format.stringProperty(userIDProperty), format.stringProperty(labelProperty)};
}

QTextCharFormat ComposerMentionAttachment::relabelled(QTextCharFormat format, const QString &label) {
    format.setProperty(labelProperty, label);
    return format;
}

} // namespace orvane
