/*
 * Builds the update channel from compiled-in constants, and yields none unless the feed is https,
 * the key's hexadecimal digits give 32 bytes and a build is named.
 */
#include "Updater/UpdateChannel.h"

#include "Updater/UpdaterBuildInfo.h"

namespace orvane {

std::optional<UpdateChannel> UpdateChannel::compiledIn() {
    using namespace updaterbuildinfo;
    UpdateChannel channel{QUrl(QString::fromLatin1(kFeedURL)), QByteArray::fromHex(kPublicKeyHex),
                          QString::fromLatin1(kReleaseBuild)};
    if (channel.feedURL.scheme() != QStringLiteral("https") || channel.publicKey.size() != 32 || channel.build.isEmpty())
        return std::nullopt;
    return channel;
}

} // namespace orvane
