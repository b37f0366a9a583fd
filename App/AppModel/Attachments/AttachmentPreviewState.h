#pragma once

#include <QString>

namespace orvane {

// How far the download of the previewed attachment has come; a failure carries the text shown.
struct AttachmentPreviewState {
    enum class Kind { idle, loading, ready, failed };

    Kind kind = Kind::idle;
    // Only for `failed`.
    QString message;

    [[nodiscard]] static AttachmentPreviewState idle() { return {}; }
    [[nodiscard]] static AttachmentPreviewState loading() { return {Kind::loading, {}}; }
    [[nodiscard]] static AttachmentPreviewState ready() { return {Kind::ready, {}}; }
    [[nodiscard]] static AttachmentPreviewState failed(QString message) { return {Kind::failed, std::move(message)}; }

    friend bool operator==(const AttachmentPreviewState &, const AttachmentPreviewState &) = default;
};

} // namespace orvane
