#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// The application's settings: a JSON object of key → value in one private file (0600 in a 0700
// folder), written whole and atomically after every change. Keys are used exactly as given. The
// typed getters read a value of another type as absent. Main thread only: not thread-safe.
class UserDefaults final {
public:
    // Reads `filePath` at once; a missing file is empty. A file that is not a JSON object is
    // reported once and read as empty, and stays as it is until the next change is written.
    explicit UserDefaults(QString filePath);
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    // The settings of this user, in Paths::userDefaultsFile().
    [[nodiscard]] static UserDefaults &standard();

    [[nodiscard]] const QString &filePath() const { return m_filePath; }

    [[nodiscard]] std::optional<QJsonValue> value(const QString &key) const;
    [[nodiscard]] std::optional<bool> boolValue(const QString &key) const;
    // Any number, integral or not.
    [[nodiscard]] std::optional<double> doubleValue(const QString &key) const;
    // A number with no fractional part that fits in 64 bits.
    [[nodiscard]] std::optional<qint64> integerValue(const QString &key) const;
    [[nodiscard]] std::optional<QString> stringValue(const QString &key) const;
    // An array whose elements are all strings.
    [[nodiscard]] std::optional<QStringList> stringListValue(const QString &key) const;
    // Bytes, stored as Base64 text.
    [[nodiscard]] std::optional<QByteArray> dataValue(const QString &key) const;

    // Null removes the key. A value holding a number that is not finite has no JSON form: it is
    // reported and not stored.
    void set(const QString &key, const QJsonValue &value);
    void setBool(const QString &key, bool value);
    void setDouble(const QString &key, double value);
    void setInteger(const QString &key, qint64 value);
    void setString(const QString &key, const QString &value);
    void setStringList(const QString &key, const QStringList &value);
    void setData(const QString &key, const QByteArray &value);
    void remove(const QString &key);

private:
    void load();
    void save() const;

    QString m_filePath;
    QJsonObject m_values;
};

} // namespace orvane
