#pragma once

#include "Platform/CancelToken.h"
#include "Platform/HttpClient.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

namespace orvane {

// Writes a streamed attachment body into a new preview file at `destination`, created
// exclusively with mode 0600 and never through a symbolic link, and enforces the preview limit
// as the bytes arrive: once more than `maxBytes` came it stops the transfer and fails with
// ChatError::invalidInput("This attachment is too large to preview."). The reading, counting
// and writing run on a worker thread of their own, in blocks of 64 KiB.
//
// Either the destination ends up holding the complete body, synchronised to storage, or it does
// not exist; the stream is cancelled on every failure. Throws ChatError::invalidInput("Choose a
// new local preview destination.") when the file cannot be created, CancellationError when
// `token` is cancelled, other ChatError values unchanged and ChatError::network for anything
// else (a failed transfer, write or sync).
QCoro::Task<> writeBoundedPreview(std::unique_ptr<HttpBodyStream> body, QString destination, qint64 maxBytes,
                                  CancelToken token);

} // namespace orvane
