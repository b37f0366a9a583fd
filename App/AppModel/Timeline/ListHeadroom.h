#pragma once

#include <QtGlobal>

#include <algorithm>

namespace orvane {

// The capacity for a list built whole that rows are then appended to one by one (the open
// conversation's messages and their timeline rows, which a drain of queued sends appends to).
// Appending to a full list moves every element into new memory, which on a long conversation
// takes more than a frame; the room is reserved while the list is built anyway. It is capped:
// a long list's room is address space that a larger block would make the allocator hand out as
// fresh pages on every build. An empty list has nothing to move and gets none.
[[nodiscard]] inline qsizetype capacityWithHeadroom(qsizetype size) {
    return size == 0 ? 0 : size + std::clamp<qsizetype>(size / 4, 16, 1024);
}

// Whether a list of `size` elements should be given that room: less than half of it is left.
[[nodiscard]] inline bool lacksHeadroom(qsizetype size, qsizetype capacity) {
    return capacity - size < (capacityWithHeadroom(size) - size) / 2;
}

} // namespace orvane
