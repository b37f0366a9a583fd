#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// One page of a listing. An absent `nextPageToken` marks the last page, even when `values` is
// empty; an empty page with a token is not the last.
template <typename T>
struct Page {
    QList<T> values;
    std::optional<QString> nextPageToken;
};

} // namespace orvane
