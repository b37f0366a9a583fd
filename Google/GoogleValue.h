#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace orvane {

class GoogleObject;

// One untyped JSON value of a Google answer. Objects and arrays are held behind shared immutable
// boxes, so copies are cheap and independent.
class GoogleValue final {
public:
    enum class Case { string, number, boolean, object, array, null };

    // null.
    GoogleValue();
    // Converts a value of the JSON parser: JSON true and false become `boolean`, every JSON number
    // becomes `number`, and anything the parser did not produce (undefined) becomes `null`.
    explicit GoogleValue(const QJsonValue &jsonObject);

    [[nodiscard]] static GoogleValue string(QString value);
    [[nodiscard]] static GoogleValue number(double value);
    [[nodiscard]] static GoogleValue boolean(bool value);
    [[nodiscard]] static GoogleValue object(GoogleObject value);
    [[nodiscard]] static GoogleValue array(QList<GoogleValue> values);
    [[nodiscard]] static GoogleValue null();

    [[nodiscard]] Case valueCase() const;
    // The payload when the value has that case; nothing (or null pointers) otherwise.
    [[nodiscard]] std::optional<QString> asString() const;
    [[nodiscard]] std::optional<double> asNumber() const;
    [[nodiscard]] std::optional<bool> asBool() const;
    [[nodiscard]] const GoogleObject *asObject() const;
    [[nodiscard]] const QList<GoogleValue> *asArray() const;

    // The coded form: the bare JSON value (an object as the object of its members). A number that
    // is not finite has no JSON form; writers that need one reject it.
    [[nodiscard]] QJsonValue toJson() const;

    // Same case and equal payloads: texts canonically, numbers as doubles (NaN equals nothing),
    // objects member by member, arrays element by element.
    friend bool operator==(const GoogleValue &a, const GoogleValue &b);

private:
    struct Null {};
    using Storage = std::variant<QString, double, bool, std::shared_ptr<const GoogleObject>,
                                 std::shared_ptr<const QList<GoogleValue>>, Null>;
    explicit GoogleValue(Storage storage);

    Storage m_storage;
};

} // namespace orvane
