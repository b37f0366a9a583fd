#pragma once

#include <QString>

#include <optional>

namespace orvane {

// Where an unconfirmed own message's send stands, as its controls show it. A message that is
// not a pending send has none.
struct PendingSendControlState {
    enum class Kind {
        // Uploading, failed (or confirmed yet still listed); `failure` may say why.
        failed,
        // Being performed now.
        sending,
        // Waiting, prepared, for the network or a retry.
        queued,
        // Posted without an answer: posting or ambiguous.
        unconfirmed,
        // Its file's content was neither recorded nor uploaded, so it cannot be sent unchanged.
        attachmentNotPrepared,
    };

    Kind kind = Kind::queued;
    std::optional<QString> failure;

    friend bool operator==(const PendingSendControlState &, const PendingSendControlState &) = default;
};

} // namespace orvane
