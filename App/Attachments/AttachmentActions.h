#pragma once

#include "Chat/MessageAttachment.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace orvane {

// Save and Open of an attachment card or the preview sheet: each starts the model's download,
// asking where to save (and then opening the file, for Open), and lets it run on by itself.
struct AttachmentActions {
    using Download = std::function<QCoro::Task<void>(MessageAttachment, bool open)>;

    std::function<void(MessageAttachment)> save;
    std::function<void(MessageAttachment)> open;

    // Without `download` both do nothing.
    [[nodiscard]] static AttachmentActions downloading(Download download);
};

} // namespace orvane
