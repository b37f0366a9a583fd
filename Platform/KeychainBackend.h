#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace orvane {

// Status codes of keychain operations. Callers compare against success, duplicateItem and
// itemNotFound; every other code is a failure and is only passed on.
namespace KeychainStatus {
inline constexpr std::int32_t success = 0;
// An unlock prompt was dismissed.
inline constexpr std::int32_t userCanceled = -128;
// The keychain service answered with an error we have no better code for.
inline constexpr std::int32_t internalComponent = -2070;
// No keychain service could be reached.
inline constexpr std::int32_t notAvailable = -25291;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t itemNotFound = -25300;
// The entry is locked and unlocking it would need a prompt that the caller did not allow.
inline constexpr std::int32_t interactionNotAllowed = -25308;
} // namespace KeychainStatus

struct KeychainCopyResult {
    std::int32_t status = KeychainStatus::success;
    // Absent unless the status is success; a successful copy may still carry no bytes.
    std::optional<QByteArray> data;

    friend bool operator==(const KeychainCopyResult &, const KeychainCopyResult &) = default;
};

// Generic-password entries keyed by (service, account), each holding a blob of bytes. Every
// operation is synchronous, safe to call from any thread, and reports its outcome as a status.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;

    // The bytes of the entry. With `allowingInteraction` false a locked entry fails with
    // interactionNotAllowed instead of asking the user to unlock it.
    [[nodiscard]] virtual KeychainCopyResult copy(const QString &service, const QString &account,
                                                  bool allowingInteraction) = 0;
    // Creates the entry; duplicateItem when it exists already.
    [[nodiscard]] virtual std::int32_t add(const QString &service, const QString &account,
                                           const QByteArray &data) = 0;
    // Replaces the bytes of the existing entry; itemNotFound when there is none.
    [[nodiscard]] virtual std::int32_t update(const QString &service, const QString &account,
                                              const QByteArray &data) = 0;
    // Deletes the entry; itemNotFound when there is none.
    [[nodiscard]] virtual std::int32_t remove(const QString &service, const QString &account) = 0;
};

} // namespace orvane
