#pragma once

#include <QByteArray>

namespace orvane {

// `size` bytes of a fixed pattern that does not repeat on any power-of-two boundary, so a piece
// lost, doubled or moved in a transfer shows.
inline QByteArray patternBytes(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

} // namespace orvane
