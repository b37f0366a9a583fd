/*
 * Converts a device record to and from JSON, with the private key as Base64 text and the
 * enrolments as an object keyed by account subject, each converted by RelayEnrollment.
 */
#include "Relay/RelayDevice.h"

#include "Platform/Crypto.h"

namespace orvane {

QJsonObject RelayDevice::toJson() const {
    QJsonObject enrollments;
    for (auto it = accounts.constBegin(); it != accounts.constEnd(); ++it)
        enrollments.insert(it.key(), it.value().toJson());
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("privateKey"), crypto::base64(privateKey)},
                       {QStringLiteral("accounts"), enrollments}};
}

RelayDevice RelayDevice::fromJson(const JsonReader &reader) {
    RelayDevice device;
    device.id = reader.string(QStringLiteral("id"));
    const std::optional<QByteArray> key = crypto::fromBase64(reader.string(QStringLiteral("privateKey")));
    // The key is dereferenced right after this check, so the code relies on fail() throwing.
    if (!key)
        reader.fail(QStringLiteral("privateKey"), QStringLiteral("\"privateKey\" is not Base64"));
    device.privateKey = *key;
    const JsonReader enrollments = reader.reader(QStringLiteral("accounts"));
    for (auto it = enrollments.object().constBegin(); it != enrollments.object().constEnd(); ++it) {
        if (!it.value().isObject())
            enrollments.fail(it.key(), QStringLiteral("an enrolment must be an object"));
        // The nested reader is given this account's path, so an error inside an enrolment can be
        // reported by its place in the whole record.
        device.accounts.insert(it.key(),
                               RelayEnrollment::fromJson(JsonReader(it.value().toObject(), enrollments.pathOf(it.key()))));
    }
    return device;
}

} // namespace orvane
