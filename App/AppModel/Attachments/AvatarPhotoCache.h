#pragma once

#include <QString>

#include <optional>

namespace orvane {

// The process-wide cache of member photos, which the views own. Told the signed-in account, it
// forgets every photo and pending load of another account; told the account it already holds, it
// does nothing.
class AvatarPhotoCache {
public:
    virtual ~AvatarPhotoCache() = default;

    virtual void setAccount(const std::optional<QString> &accountID) = 0;
};

} // namespace orvane
