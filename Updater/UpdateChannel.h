#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace orvane {

// What a maker's release build knows of its maker, compiled in and never read from settings or
// files: a tampered setting must not redirect or unlock an update.
struct UpdateChannel {
    // The signed feed, an https URL; its signature is at the same URL followed by ".sig".
    QUrl feedURL;
    // The maker's Ed25519 public key, 32 raw bytes.
    QByteArray publicKey;
    // The running build number as the release says it.
    QString build;

    // The channel compiled into this build; absent unless it is a maker's release build.
    [[nodiscard]] static std::optional<UpdateChannel> compiledIn();
};

} // namespace orvane
