#pragma once

#include "Google/GoogleEndpoints.h"
#include "Google/GoogleObject.h"

#include <QUrl>

#include <optional>

namespace orvane {

// The avatar URL of a People API person: the first photo that is not Google's default picture,
// primary ones first, whose URL is plain https on one of the avatar hosts of `endpoints`, asked
// for at 256 pixels. Nothing when no photo qualifies. Pure.
[[nodiscard]] std::optional<QUrl> normalizedPhotoURL(const GoogleObject &person, const GoogleEndpoints &endpoints);

// Whether a profile photo may be fetched from `url`: https, no user name or password, no port
// but 443, and a host that is the avatar domain, a subdomain of it, or exactly the second avatar
// host (letter case aside). Pure.
[[nodiscard]] bool isAllowedAvatarURL(const QUrl &url, const GoogleEndpoints &endpoints);

} // namespace orvane
