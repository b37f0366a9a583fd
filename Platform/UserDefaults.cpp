/*
 * Keeps the settings as one JSON object in memory, read from disk at construction and written back
 * whole after a change. Reads are answered from memory and do not touch the file. The typed
 * setters all go through set(), which filters out null, unwritable and unchanged values before it
 * saves. Trouble with the file is logged rather than passed to the caller, so memory can be ahead
 * of the disk after a failed write.
 */
#include "Platform/UserDefaults.h"

#include "Platform/Crypto.h"
#include "Platform/Json.h"
#include "Platform/Logging.h"
#include "Platform/Paths.h"
#include "Platform/PosixIo.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace orvane {

namespace {

// Recurses through arrays and objects, because a single infinite or NaN number at any depth makes
// the whole value unwritable. Strings, booleans and null pass.
bool isWritable(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::Double:
        return std::isfinite(value.toDouble());
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue &element) { return isWritable(element); });
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue &member) { return isWritable(member); });
    }
    default:
        return true;
    }
}

} // namespace

UserDefaults::UserDefaults(QString filePath) : m_filePath(std::move(filePath)) {
    load();
}

// Built on the first call, which is also when the file is read; later calls return the same
// object.
UserDefaults &UserDefaults::standard() {
    static UserDefaults defaults(Paths::userDefaultsFile());
    return defaults;
}

// Each early return leaves m_values empty, so every key then reads as absent.
void UserDefaults::load() {
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcGeneral) << "Settings file" << m_filePath << "cannot be read:" << file.errorString();
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcGeneral) << "Settings file" << m_filePath << "is damaged and is read as empty";
        return;
    }
    m_values = document.object();
}

// A failure leaves m_values as it is, so the next change that saves successfully also writes
// whatever was missed.
void UserDefaults::save() const {
    try {
        Paths::makePrivateDirectory(QFileInfo(m_filePath).absolutePath());
    } catch (const PathError &error) {
        qCWarning(lcGeneral) << "Settings folder unusable:" << error.what();
        return;
    }
    QSaveFile file(m_filePath);
    // QSaveFile writes to a temporary file that replaces the real one only in commit(), so a
    // failure at any step leaves the old settings intact. Permissions are narrowed before the
    // content goes in, so the settings are not written to a file that others could read.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(canonicalJson(m_values)) < 0 || !file.commit()) {
        qCWarning(lcGeneral) << "Settings file" << m_filePath << "cannot be written:" << file.errorString();
        return;
    }
    // The new file replaced the old by a rename, which lasts through a power cut only once the
    // folder is synced.
    try {
        // The new file is already in place here, so a failure is only logged.
        posix::syncFolder(QFileInfo(m_filePath).absolutePath(), "cannot sync the settings folder");
    } catch (const std::system_error &error) {
        qCWarning(lcGeneral) << "Settings folder" << QFileInfo(m_filePath).absolutePath() << "cannot be synced:" << error.what();
    }
}

// An empty optional means that the key is missing; a null that came from the file is returned as a
// null value.
std::optional<QJsonValue> UserDefaults::value(const QString &key) const {
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<bool> UserDefaults::boolValue(const QString &key) const {
    const std::optional<QJsonValue> stored = value(key);
    if (!stored || !stored->isBool())
        return std::nullopt;
    return stored->toBool();
}

std::optional<double> UserDefaults::doubleValue(const QString &key) const {
    const std::optional<QJsonValue> stored = value(key);
    if (!stored || !stored->isDouble())
        return std::nullopt;
    return stored->toDouble();
}

std::optional<qint64> UserDefaults::integerValue(const QString &key) const {
    const std::optional<QJsonValue> stored = value(key);
    if (!stored)
        return std::nullopt;
    return jsonInteger(*stored);
}

std::optional<QString> UserDefaults::stringValue(const QString &key) const {
    const std::optional<QJsonValue> stored = value(key);
    if (!stored || !stored->isString())
        return std::nullopt;
    return stored->toString();
}

std::optional<QStringList> UserDefaults::stringListValue(const QString &key) const {
    const std::optional<QJsonValue> stored = value(key);
    if (!stored || !stored->isArray())
        return std::nullopt;
    QStringList result;
    // One element of another type rejects the list: ["a", 1] reads as absent, not as ["a"]. An
    // empty array gives an empty list.
    for (const QJsonValue &element : stored->toArray()) {
        if (!element.isString())
            return std::nullopt;
        result.append(element.toString());
    }
    return result;
}

// Goes through stringValue, so anything but text is absent before decoding is tried.
std::optional<QByteArray> UserDefaults::dataValue(const QString &key) const {
    const std::optional<QString> text = stringValue(key);
    if (!text)
        return std::nullopt;
    return crypto::fromBase64(*text);
}

void UserDefaults::set(const QString &key, const QJsonValue &value) {
    if (value.isNull() || value.isUndefined()) {
        remove(key);
        return;
    }
    // Returning here keeps the value stored earlier under this key.
    if (!isWritable(value)) {
        qCWarning(lcGeneral) << "Setting" << key << "not stored: a number that is not finite has no JSON form";
        return;
    }
    // Setting a value that is already held costs no disk write, so callers may set freely.
    const auto it = m_values.constFind(key);
    if (it != m_values.constEnd() && it.value() == value)
        return;
    m_values.insert(key, value);
    save();
}

void UserDefaults::setBool(const QString &key, bool value) {
    set(key, QJsonValue(value));
}

void UserDefaults::setDouble(const QString &key, double value) {
    set(key, QJsonValue(value));
}

void UserDefaults::setInteger(const QString &key, qint64 value) {
    set(key, QJsonValue(value));
}

void UserDefaults::setString(const QString &key, const QString &value) {
    set(key, QJsonValue(value));
}

void UserDefaults::setStringList(const QString &key, const QStringList &value) {
    set(key, QJsonArray::fromStringList(value));
}

void UserDefaults::setData(const QString &key, const QByteArray &value) {
    set(key, crypto::base64(value));
}

void UserDefaults::remove(const QString &key) {
    // Removing a missing key must not rewrite the file; set() with null also ends up here.
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    save();
}

} // namespace orvane
