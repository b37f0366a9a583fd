#pragma once

#include "Core/GoogleObject.h"

#include <QUrl>

#include <optional>

namespace orvane {

// Where Google serves profile pictures: the avatar domain with any subdomain, and one more host.
inline constexpr char16_t kGoogleAvatarDomain[] = u"googleusercontent.com";
inline constexpr char16_t kGoogleSecondAvatarHost[] = u"lh3.google.com";

// The avatar URL of a People API person: the first photo that is not Google's default picture,
// primary ones first, whose URL is plain https on an avatar host, asked for at 256 pixels.
// Nothing when no photo qualifies. Pure.
[[nodiscard]] std::optional<QUrl> normalizedPhotoURL(const GoogleObject &person);

} // namespace orvane
