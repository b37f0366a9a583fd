#include "Chat/KeychainItem.h"

#include "Chat/KeychainError.h"
#include "Platform/SecretServiceKeychain.h"

namespace orvane {

namespace {

bool isGone(std::int32_t status) {
    return status == KeychainStatus::success || status == KeychainStatus::itemNotFound;
}

} // namespace

KeychainItem::KeychainItem(QString service, QString account, std::shared_ptr<KeychainBackend> api)
    : service(std::move(service)), account(std::move(account)), api(std::move(api)) {}

std::shared_ptr<KeychainBackend> KeychainItem::defaultBackend() {
    return SecretServiceKeychain::shared();
}

QString KeychainItem::secondGenerationService() const {
    return service + QStringLiteral(".v2");
}

std::int32_t KeychainItem::addItem(const QString &serviceName, const QByteArray &data) const {
    return api->add(serviceName, account, data);
}

std::optional<QByteArray> KeychainItem::read(bool allowingInteraction) const {
    for (const QString &serviceName : {secondGenerationService(), service}) {
        const KeychainCopyResult result = api->copy(serviceName, account, allowingInteraction);
        if (result.status == KeychainStatus::itemNotFound)
            continue;
        if (result.status != KeychainStatus::success)
            throw KeychainError(result.status);
        if (!result.data)
            throw KeychainError(KeychainStatus::success);
        // An entry blanked by a failed removal stands for no value, and hides the other one.
        if (result.data->isEmpty())
            return std::nullopt;
        return result.data;
    }
    return std::nullopt;
}

bool KeychainItem::writePrimary(const QByteArray &data) const {
    const std::int32_t updated = api->update(service, account, data);
    if (updated == KeychainStatus::success)
        return true;
    if (updated != KeychainStatus::itemNotFound && !isGone(api->remove(service, account)))
        return false;
    return addItem(service, data) == KeychainStatus::success;
}

void KeychainItem::write(const QByteArray &data) const {
    const QString alternate = secondGenerationService();
    const std::int32_t updated = api->update(alternate, account, data);
    if (updated == KeychainStatus::success)
        return;
    if (updated != KeychainStatus::itemNotFound) {
        // The add below replaces it; whether the removal worked shows in that add.
        static_cast<void>(api->remove(alternate, account));
    } else if (writePrimary(data)) {
        return;
    }
    const std::int32_t added = addItem(alternate, data);
    if (added != KeychainStatus::success)
        throw KeychainError(added);
}

QByteArray KeychainItem::addIfAbsent(const QByteArray &data) const {
    const std::int32_t added = addItem(service, data);
    if (added == KeychainStatus::duplicateItem) {
        // A read that fails says nothing about what is stored: writing now could destroy the
        // value in force, so its error goes to the caller.
        if (std::optional<QByteArray> stored = read(true))
            return *stored;
        write(data);
        return data;
    }
    if (added != KeychainStatus::success)
        throw KeychainError(added);

    // The primary entry is new, but a second-generation entry, which reads prefer, may already
    // hold the value in force. Only a blank one may be cleared away.
    const QString alternate = secondGenerationService();
    const KeychainCopyResult existing = api->copy(alternate, account, true);
    if (existing.status == KeychainStatus::itemNotFound)
        return data;
    if (existing.status == KeychainStatus::success && existing.data && !existing.data->isEmpty()) {
        // The stored value stays in force; take back the entry that would only hide under it.
        static_cast<void>(api->remove(service, account));
        return *existing.data;
    }
    if (existing.status != KeychainStatus::success || !existing.data) {
        static_cast<void>(api->remove(service, account));
        throw KeychainError(existing.status);
    }
    if (isGone(api->remove(alternate, account)))
        return data;
    // The blank entry stays and would hide the new value: give it the value too.
    write(data);
    return data;
}

void KeychainItem::remove() const {
    const std::int32_t alternateRemoved = api->remove(secondGenerationService(), account);
    const std::int32_t primaryRemoved = api->remove(service, account);
    if (isGone(alternateRemoved) && isGone(primaryRemoved))
        return;
    // What could not be removed is blanked, and a blank entry reads as no value.
    write(QByteArray());
}

} // namespace orvane
