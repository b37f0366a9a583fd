#pragma once

#include "Platform/KeychainBackend.h"

#include <QList>

#include <map>
#include <mutex>
#include <utility>

namespace orvane {

// Keychain entries held in memory, for tests of the code that keeps secrets. Besides the
// backend operations it lets a test lay out entries, make chosen calls fail, and see every call
// that was made. Thread-safe.
class InMemoryKeychain final : public KeychainBackend {
public:
    enum class Operation { copy, add, update, remove };

    struct Call {
        Operation operation = Operation::copy;
        QString service;
        QString account;
        // Only copy passes it; false for the other operations.
        bool allowingInteraction = false;
        std::int32_t status = KeychainStatus::success;

        friend bool operator==(const Call &, const Call &) = default;
    };

    [[nodiscard]] KeychainCopyResult copy(const QString &service, const QString &account,
                                          bool allowingInteraction) override;
    [[nodiscard]] std::int32_t add(const QString &service, const QString &account,
                                   const QByteArray &data) override;
    [[nodiscard]] std::int32_t update(const QString &service, const QString &account,
                                      const QByteArray &data) override;
    [[nodiscard]] std::int32_t remove(const QString &service, const QString &account) override;

    // Sets an entry directly, as if an earlier run had left it; not recorded as a call.
    void store(const QString &service, const QString &account, const QByteArray &data);
    // The bytes of an entry, or nullopt when there is none.
    [[nodiscard]] std::optional<QByteArray> stored(const QString &service, const QString &account) const;
    [[nodiscard]] qsizetype entryCount() const;

    // The next `times` calls of `operation` on `service` (on any service when it is empty) return
    // `status` and leave the entries alone; a copy answered this way carries no bytes, so a
    // status of success makes a copy that succeeds without data. Scripted failures are used in
    // the order they were given.
    void failNext(Operation operation, std::int32_t status, const QString &service = {}, int times = 1);

    // Every backend call so far, with the status it returned.
    [[nodiscard]] QList<Call> calls() const;

private:
    struct Failure {
        Operation operation;
        QString service;
        std::int32_t status;
        int remaining;
    };

    // Takes the scripted status for this call, if one is due. Needs m_mutex held.
    std::optional<std::int32_t> takeFailure(Operation operation, const QString &service);
    std::int32_t record(Operation operation, const QString &service, const QString &account,
                        bool allowingInteraction, std::int32_t status);

    mutable std::mutex m_mutex;
    std::map<std::pair<QString, QString>, QByteArray> m_entries;
    QList<Failure> m_failures;
    QList<Call> m_calls;
};

} // namespace orvane
