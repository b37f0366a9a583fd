#pragma once

#include "Google/GoogleObject.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// The choice among the entries of a People API list (names, e-mail addresses, photos): the one
// whose metadata marks it primary wins. Pure.

[[nodiscard]] bool isPrimaryEntry(const GoogleObject &entry);

// The first entry marked primary, else the first entry; nothing for an empty list.
[[nodiscard]] std::optional<GoogleObject> primaryEntry(const QList<GoogleObject> &entries);

// The text `member` of the primary entry of the list `list` of `person`.
[[nodiscard]] std::optional<QString> primaryText(const GoogleObject &person, const QString &list,
                                                 const QString &member);

} // namespace orvane
