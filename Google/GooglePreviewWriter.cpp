#include "Google/GooglePreviewWriter.h"

#include "Chat/ChatError.h"
#include "Platform/Paths.h"
#include "Platform/SerialExecutor.h"
#include "Platform/PosixIo.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>

#include <unistd.h>

namespace orvane {

namespace {

constexpr qsizetype kBlockBytes = 65536;

ChatError tooLarge() {
    return ChatError::invalidInput(QStringLiteral("This attachment is too large to preview."));
}

void writeAll(int descriptor, const QByteArray &bytes) {
    posix::writeAll(descriptor, bytes.constData(), std::size_t(bytes.size()), "cannot write the preview");
}

// Reads the body to its end into the open file, counting every byte against the limit.
void copyBounded(HttpBodyStream &body, int descriptor, qint64 maxBytes, const CancelToken &token) {
    QByteArray block;
    block.reserve(kBlockBytes);
    qint64 received = 0;
    for (;;) {
        token.throwIfCancelled();
        const QByteArray chunk = body.read();
        if (chunk.isEmpty())
            break;
        received += chunk.size();
        if (received > maxBytes)
            throw tooLarge();
        for (qsizetype offset = 0; offset < chunk.size();) {
            const qsizetype taken = std::min(kBlockBytes - block.size(), chunk.size() - offset);
            block.append(chunk.constData() + offset, taken);
            offset += taken;
            if (block.size() == kBlockBytes) {
                writeAll(descriptor, block);
                block.resize(0); // keeps the capacity
            }
        }
    }
    writeAll(descriptor, block);
    token.throwIfCancelled();
    if (::fsync(descriptor) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot sync the preview");
}

// Runs on the worker.
void writeBlocking(HttpBodyStream &body, const QString &destination, qint64 maxBytes, const CancelToken &token) {
    int descriptor = -1;
    try {
        descriptor = Paths::createPrivateFile(destination);
    } catch (const PathError &) {
        body.cancel();
        throw ChatError::invalidInput(QStringLiteral("Choose a new local preview destination."));
    }

    std::exception_ptr failure;
    try {
        copyBounded(body, descriptor, maxBytes, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed close after a successful sync loses nothing.
    ::close(descriptor);
    if (!failure)
        return;

    ::unlink(QFile::encodeName(destination).constData());
    body.cancel();
    try {
        std::rethrow_exception(failure);
    } catch (const ChatError &) {
        throw;
    } catch (...) {
        if (token.isCancelled())
            throw CancellationError();
        try {
            throw;
        } catch (const CancellationError &) {
            throw;
        } catch (...) {
            throw ChatError::network();
        }
    }
}

} // namespace

QCoro::Task<> writeBoundedPreview(std::unique_ptr<HttpBodyStream> body, QString destination, qint64 maxBytes,
                                  CancelToken token) {
    HttpBodyStream *stream = body.get();
    SerialExecutor worker;
    // Declared after the worker, so they end first: should this task be destroyed while the
    // worker still reads, the read is woken and the worker can finish and be joined.
    const auto stopReading = qScopeGuard([stream] { stream->cancel(); });
    const CancelRegistration cancellation(token, [stream] { stream->cancel(); });

    auto job = [stream, destination, maxBytes, token] { writeBlocking(*stream, destination, maxBytes, token); };
    co_await worker.run(std::move(job));
}

} // namespace orvane
