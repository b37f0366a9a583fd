#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvane {

// One entry of the update feed.
struct UpdateRelease {
    // Shown to people, never compared.
    QString version;
    qint64 build = 0;
    // The gzip tar of the new release tree.
    QUrl url;
    // The archive's SHA-256 as hexadecimal digits, either case.
    QString sha256;
    // The archive's length in bytes; more is never downloaded.
    qint64 size = 0;

    // The feed's JSON object: "version" a string, "build" an integer, "url" a URL, "sha256" 64
    // hexadecimal digits, "size" a positive integer; other keys are ignored. Absent when any of
    // them is missing or of another kind.
    [[nodiscard]] static std::optional<UpdateRelease> decode(const QByteArray &body);

    // Whether `url` may be downloaded for a feed at `feedURL`: https on the feed's own host and
    // port, no user name or password.
    [[nodiscard]] static bool isTrustedDownload(const QUrl &url, const QUrl &feedURL);

    friend bool operator==(const UpdateRelease &, const UpdateRelease &) = default;
};

} // namespace orvane
