#pragma once

#include "Platform/CancelToken.h"
#include "Platform/HttpClient.h"

#include <qcoro/qcorotask.h>

namespace orvane {

// The response to `request` with its whole body, which may hold at most `largestBody` bytes: a
// body announced or arriving larger stops the transfer and throws UpdateFailure, so that a host
// cannot make the updater hold more than that. Otherwise throws what HttpClient::stream throws.
QCoro::Task<HttpResponse> fetchSmallDocument(HttpClient &http, HttpRequest request, qint64 largestBody,
                                             CancelToken token);

} // namespace orvane
