#pragma once

#include <QByteArray>

#include <cstdint>
#include <exception>

namespace orvane {

// The cache's own refusals. It carries no text for the user: whoever shows it supplies the words.
class StorageError final : public std::exception {
public:
    // The order is the tag order.
    enum class Case {
        keychain,
        staleAccessGeneration,
        unsupportedSchema,
        capacityExceeded,
        invalidKey,
        accountMismatch,
        expiredLease,
        immutableIntent,
        purged,
    };

    // A keychain failure, or a failure of the random source that makes the key, with its status.
    [[nodiscard]] static StorageError keychain(std::int32_t status) { return StorageError(Case::keychain, status); }
    [[nodiscard]] static StorageError staleAccessGeneration() { return StorageError(Case::staleAccessGeneration); }
    [[nodiscard]] static StorageError unsupportedSchema() { return StorageError(Case::unsupportedSchema); }
    [[nodiscard]] static StorageError capacityExceeded() { return StorageError(Case::capacityExceeded); }
    [[nodiscard]] static StorageError invalidKey() { return StorageError(Case::invalidKey); }
    [[nodiscard]] static StorageError accountMismatch() { return StorageError(Case::accountMismatch); }
    [[nodiscard]] static StorageError expiredLease() { return StorageError(Case::expiredLease); }
    [[nodiscard]] static StorageError immutableIntent() { return StorageError(Case::immutableIntent); }
    [[nodiscard]] static StorageError purged() { return StorageError(Case::purged); }

    [[nodiscard]] Case errorCase() const noexcept { return m_case; }
    // The status of `keychain`; 0 for the other cases.
    [[nodiscard]] std::int32_t status() const noexcept { return m_status; }

    // For logs only, e.g. "StorageError.keychain(-25300)".
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const StorageError &a, const StorageError &b) noexcept
    {
        return a.m_case == b.m_case && a.m_status == b.m_status;
    }

private:
    explicit StorageError(Case errorCase, std::int32_t status = 0);

    Case m_case;
    std::int32_t m_status;
    QByteArray m_what;
};

} // namespace orvane
