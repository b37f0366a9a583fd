#pragma once

#include "Platform/CancelToken.h"
#include "Updater/UpdateRelease.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace orvane {

class HttpClient;

// Downloads the release's archive into a new file at `destination` (0600, never over an existing
// file or through a link), hashing it while it arrives on a worker thread: the archive is never
// held whole in memory and the main thread never waits for the disk. Only a 200 counts; the
// transfer stops as soon as more than the release's size arrived. Throws UpdateFailure for those
// and for a digest or size that differs, HttpTransportError for the transfer, std::system_error
// for the file.
QCoro::Task<void> downloadRelease(HttpClient &http, UpdateRelease release, QString destination, CancelToken token);

} // namespace orvane
