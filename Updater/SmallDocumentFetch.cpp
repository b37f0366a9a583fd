/*
 * Fetches a response whose body must fit a byte limit, and applies the limit twice: to the
 * announced Content-Length, then to the bytes that arrive.
 */
#include "Updater/SmallDocumentFetch.h"

#include "Platform/BackgroundWork.h"
#include "Updater/UpdateFailure.h"

#include <qcoro/qcorofuture.h>

#include <memory>

namespace orvane {

namespace {

UpdateFailure tooLarge(const HttpRequest &request, qint64 largestBody) {
    return UpdateFailure(QStringLiteral("%1 is larger than %2 bytes").arg(request.url.path()).arg(largestBody));
}

} // namespace

QCoro::Task<HttpResponse> fetchSmallDocument(HttpClient &http, HttpRequest request, qint64 largestBody,
                                             CancelToken token) {
    HttpStreamedResponse response = co_await http.stream(request, token);
    const std::shared_ptr<HttpBodyStream> body = std::move(response.body);
    bool announced = false;
    // A missing or unreadable header leaves `announced` false, and then only the count while
    // reading applies.
    const qint64 length = response.head.header("Content-Length").value_or(QByteArray()).toLongLong(&announced);
    if (announced && length > largestBody) {
        body->cancel();
        throw tooLarge(request, largestBody);
    }
    // The stream's reads wait for the network: never on the main thread.
    auto readAll = [body, request, largestBody] {
        QByteArray whole;
        for (QByteArray chunk = body->read(); !chunk.isEmpty(); chunk = body->read()) {
            // Tested before the chunk is added, so `whole` never passes the limit: with a limit of
            // 100 and 90 bytes held, a chunk of 10 is kept and one of 11 ends the transfer.
            if (whole.size() + chunk.size() > largestBody) {
                body->cancel();
                throw tooLarge(request, largestBody);
            }
            whole += chunk;
        }
        return whole;
    };
    response.head.body = co_await inBackground(std::move(readAll));
    co_return response.head;
}

} // namespace orvane
