#pragma once

#include <QUrl>

#include <optional>

namespace orvane {

// Which addresses in message text open, and in what form: web addresses (http and https with a
// host) as they are, and mail addresses with only their recipients, subject, body and copies.
// Anything else (file, javascript, data, custom schemes, relative paths) never opens. Checked
// when the text is rendered and again when a link is clicked.
class MessageLinkPolicy final {
public:
    MessageLinkPolicy() = delete;

    [[nodiscard]] static std::optional<QUrl> openableUrl(const QUrl &url);
};

} // namespace orvane
