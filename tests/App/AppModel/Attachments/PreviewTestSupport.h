#pragma once

#include "App/AppModel/Attachments/PreviewImage.h"
#include "Chat/ChatError.h"
#include "tests/support/UnusedChatService.h"
#include "Platform/OneShot.h"
#include "Platform/Paths.h"
#include "support/AsyncTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>

#include <atomic>

#include <unistd.h>

namespace orvane::modeltest {

// A back end that serves attachment bytes the test sets, by attachment id, into a new private
// file, and fails an attachment it has none for. While `gate` is set downloads wait there; a
// cancelled download stops waiting at once. Every other call fails, as in the benchmarks.
class PreviewChatService final : public UnusedChatService {
public:
    QHash<QString, QByteArray> contents;
    std::optional<Gate> gate;
    // Each download's attachment id and byte limit, in the order asked.
    QList<QPair<QString, qint64>> downloads;
    QStringList destinations;
    int running = 0;
    int mostRunning = 0;

    QCoro::Task<> downloadPreview(MessageAttachment attachment, QUrl destination, qint64 maxBytes,
                                  CancelToken token) override {
        downloads.append({attachment.id, maxBytes});
        destinations.append(destination.toLocalFile());
        mostRunning = std::max(mostRunning, ++running);
        std::exception_ptr failure;
        try {
            if (gate) {
                const OneShot<void> opened;
                gate->whenOpen([opened] { opened.resume(); });
                co_await opened.wait(token);
            }
            token.throwIfCancelled();
            const auto content = contents.constFind(attachment.id);
            if (content == contents.constEnd())
                throw ChatError::network();
            if (content->size() > maxBytes)
                throw ChatError::invalidInput(QStringLiteral("This attachment is too large to preview."));
            const int file = Paths::createPrivateFile(destination.toLocalFile());
            const bool written = ::write(file, content->constData(), std::size_t(content->size())) == content->size();
            ::close(file);
            if (!written)
                throw ChatError::network();
        } catch (...) {
            failure = std::current_exception();
        }
        --running;
        if (failure)
            std::rethrow_exception(failure);
    }
};

// A picture for the model's purposes: a file whose bytes begin with "picture". Counts its calls.
class FakeImageDecoder final : public PreviewImageDecoder {
public:
    class Picture final : public PreviewImage {
    public:
        explicit Picture(QByteArray bytes) : bytes(std::move(bytes)) {}
        [[nodiscard]] qint64 byteCost() const override { return bytes.size(); }
        QByteArray bytes;
    };

    PreviewImagePointer decodeFile(const QString &path, int maxPixelSize) const override {
        ++calls;
        lastPixelSize = maxPixelSize;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        QByteArray bytes = file.readAll();
        return bytes.startsWith("picture") ? std::make_shared<Picture>(std::move(bytes)) : nullptr;
    }

    mutable std::atomic<int> calls = 0;
    mutable std::atomic<int> lastPixelSize = 0;
};

// The files left in a folder, hidden ones included.
inline QStringList filesIn(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace orvane::modeltest
