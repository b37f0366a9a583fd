#pragma once

#include "Platform/Timestamp.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace orvane {

// Which files may be attached to a message, and how a downloaded attachment's name is made safe
// to save under.
class AttachmentPolicy final {
public:
    // Decimal megabytes: 200 MB is 200,000,000 bytes.
    static constexpr qint64 maximumBytes = 200'000'000;

    // A file accepted for attaching, as the file system described it at that moment.
    struct Staged {
        QUrl url;
        // The URL's last path component.
        QString name;
        qint64 size = 0;
        std::optional<Timestamp> modifiedAt;
    };

    AttachmentPolicy() = delete;

    // Accepts a readable local regular file of at most `maximumBytes`, reading its attributes
    // afresh (never its contents). Throws ChatError::invalidInput saying what to choose instead.
    [[nodiscard]] static Staged stage(const QUrl &url);

    // A name to save a downloaded attachment under in a folder of the user's: a single path
    // component without control characters or colons, never "." or "..", at most 180
    // characters and at most 255 bytes in UTF-8, cut only between characters.
    [[nodiscard]] static QString safeFileName(const QString &name);
};

} // namespace orvane
