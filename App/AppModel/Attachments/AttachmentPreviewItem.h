#pragma once

#include "Chat/MessageAttachment.h"

#include <QUrl>
#include <QUuid>

#include <optional>

namespace orvane {

// The attachment the preview sheet shows. Each opening of the sheet has a new `id`; the
// downloaded file joins the same item once it is there.
struct AttachmentPreviewItem {
    QUuid id;
    MessageAttachment attachment;
    std::optional<QUrl> fileURL;

    friend bool operator==(const AttachmentPreviewItem &, const AttachmentPreviewItem &) = default;
};

} // namespace orvane
