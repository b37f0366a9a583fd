#pragma once

#include <QJsonObject>
#include <QString>

namespace orvane::authtest {

// An unsigned JSON Web Token carrying `claims`.
[[nodiscard]] QString jwt(const QJsonObject &claims);

} // namespace orvane::authtest
