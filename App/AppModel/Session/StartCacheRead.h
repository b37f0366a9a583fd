#pragma once

#include "Platform/SharedTask.h"
#include "Store/EncryptedRepository.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace orvane {

// Start-up's opening of one cache with its first reads, begun before anything awaits it: the
// start-up that asks for the same cache takes it over, and a sign-out meanwhile destroys what it
// opened. Dropped or cancelled before its reads, it closes the file without reading it.
// Main thread only.
class StartCacheRead final {
public:
    // Which cache: the account's file in `directory` (the default cache folder when absent), keyed
    // with `key` or else with the account's keychain key.
    struct Target {
        QString accountID;
        std::optional<QString> directory;
        std::optional<QByteArray> key;

        friend bool operator==(const Target &, const Target &) = default;
    };

    StartCacheRead(Target target, EncryptedRepository::Environment environment);
    ~StartCacheRead();
    StartCacheRead(const StartCacheRead &) = delete;
    StartCacheRead &operator=(const StartCacheRead &) = delete;

    [[nodiscard]] const Target &target() const { return m_target; }
    // The same opened cache and reads for every awaiter; whoever shows them moves the list out.
    // Throws what opening and reading throw, or CancellationError once cancelled before the reads.
    [[nodiscard]] QCoro::Task<std::shared_ptr<EncryptedRepositoryStartRead>> wait() const;
    void cancel() const;

private:
    const Target m_target;
    const SharedTask<std::shared_ptr<EncryptedRepositoryStartRead>> m_read;
};

} // namespace orvane
