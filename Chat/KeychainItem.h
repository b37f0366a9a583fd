#pragma once

#include "Platform/KeychainBackend.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace orvane {

// One secret value in the keychain, named by a service and an account. A value may live in two
// entries: the primary one under `service`, and a second-generation one under `service` + ".v2"
// that is made only when the primary one cannot be updated or added, and that reads and writes
// prefer once it exists. Operations block for as long as the keychain takes and throw
// KeychainError on failure. A plain value: copy it freely and use it from any thread.
class KeychainItem final {
public:
    // Touches no keychain.
    KeychainItem(QString service, QString account,
                 std::shared_ptr<KeychainBackend> api = defaultBackend());

    // The stored bytes; nullopt when no entry exists or the entry in force holds no bytes.
    [[nodiscard]] std::optional<QByteArray> read(bool allowingInteraction) const;
    // Stores the bytes, creating an entry when there is none.
    void write(const QByteArray &data) const;
    // Stores the bytes only when no value is stored yet; returns the value now in force.
    [[nodiscard]] QByteArray addIfAbsent(const QByteArray &data) const;
    // Removes the value, so that a later read returns nullopt. Removing nothing succeeds.
    void remove() const;

    [[nodiscard]] static std::shared_ptr<KeychainBackend> defaultBackend();

    QString service;
    QString account;
    std::shared_ptr<KeychainBackend> api;

private:
    [[nodiscard]] QString secondGenerationService() const;
    [[nodiscard]] std::int32_t addItem(const QString &serviceName, const QByteArray &data) const;
    // Updates, or replaces, or adds the primary entry; false when none of these worked.
    [[nodiscard]] bool writePrimary(const QByteArray &data) const;
};

} // namespace orvane
