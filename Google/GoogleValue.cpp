/*
 * Converts parser values into a tagged variant and back, recursing through nested objects and
 * arrays. The variant's active alternative is the only record of a value's case, so the accessors,
 * toJson and equality all depend on it. A payload accessor yields nothing for another case; the
 * switches therefore settle the case first and then dereference without a further check.
 */
#include "Google/GoogleValue.h"

#include "Google/GoogleObject.h"
#include "Platform/Text.h"

#include <QJsonArray>

namespace orvane {

// Null has to be named: it is the last alternative, and a default-constructed variant would hold
// the first one, an empty QString.
GoogleValue::GoogleValue() : m_storage(Null{}) {}

GoogleValue::GoogleValue(Storage storage) : m_storage(std::move(storage)) {}

GoogleValue::GoogleValue(const QJsonValue &jsonObject) : m_storage(Null{}) {
    switch (jsonObject.type()) {
    case QJsonValue::String:
        m_storage = jsonObject.toString();
        break;
    case QJsonValue::Bool:
        m_storage = jsonObject.toBool();
        break;
    case QJsonValue::Double:
        m_storage = jsonObject.toDouble();
        break;
    case QJsonValue::Object:
        // The object converts its members through this same constructor, so {"a":[1,true]} becomes
        // a boxed object whose "a" is a boxed array of the number 1.0 and the boolean true.
        m_storage = std::make_shared<const GoogleObject>(jsonObject.toObject());
        break;
    case QJsonValue::Array: {
        const QJsonArray array = jsonObject.toArray();
        QList<GoogleValue> values;
        values.reserve(array.size());
        for (const QJsonValue &element : array)
            values.append(GoogleValue(element));
        m_storage = std::make_shared<const QList<GoogleValue>>(std::move(values));
        break;
    }
    // The Null set by the initialiser stays in place.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
}

GoogleValue GoogleValue::string(QString value) { return GoogleValue(Storage(std::move(value))); }
GoogleValue GoogleValue::number(double value) { return GoogleValue(Storage(value)); }
GoogleValue GoogleValue::boolean(bool value) { return GoogleValue(Storage(value)); }
GoogleValue GoogleValue::object(GoogleObject value) {
    return GoogleValue(Storage(std::make_shared<const GoogleObject>(std::move(value))));
}
GoogleValue GoogleValue::array(QList<GoogleValue> values) {
    return GoogleValue(Storage(std::make_shared<const QList<GoogleValue>>(std::move(values))));
}
GoogleValue GoogleValue::null() { return GoogleValue(); }

// The cast holds only while Case lists its enumerators in the order of Storage's alternatives:
// index 0 is string, index 5 is null. Reordering one without the other would mislabel values.
GoogleValue::Case GoogleValue::valueCase() const { return Case(m_storage.index()); }

std::optional<QString> GoogleValue::asString() const {
    if (const auto *value = std::get_if<QString>(&m_storage))
        return *value;
    return std::nullopt;
}

std::optional<double> GoogleValue::asNumber() const {
    if (const auto *value = std::get_if<double>(&m_storage))
        return *value;
    return std::nullopt;
}

std::optional<bool> GoogleValue::asBool() const {
    if (const auto *value = std::get_if<bool>(&m_storage))
        return *value;
    return std::nullopt;
}

// The pointer is borrowed from the box and lasts only as long as some value still shares that box.
const GoogleObject *GoogleValue::asObject() const {
    if (const auto *value = std::get_if<std::shared_ptr<const GoogleObject>>(&m_storage))
        return value->get();
    return nullptr;
}

const QList<GoogleValue> *GoogleValue::asArray() const {
    if (const auto *value = std::get_if<std::shared_ptr<const QList<GoogleValue>>>(&m_storage))
        return value->get();
    return nullptr;
}

QJsonValue GoogleValue::toJson() const {
    switch (valueCase()) {
    case Case::string:
        return *asString();
    case Case::number:
        return *asNumber();
    case Case::boolean:
        return *asBool();
    case Case::object:
        return asObject()->toJson();
    case Case::array: {
        QJsonArray array;
        for (const GoogleValue &element : *asArray())
            array.append(element.toJson());
        return array;
    }
    case Case::null:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

bool operator==(const GoogleValue &a, const GoogleValue &b) {
    if (a.valueCase() != b.valueCase())
        return false;
    switch (a.valueCase()) {
    case GoogleValue::Case::string:
        return text::canonicallyEqual(*a.asString(), *b.asString());
    case GoogleValue::Case::number:
        return *a.asNumber() == *b.asNumber();
    case GoogleValue::Case::boolean:
        return *a.asBool() == *b.asBool();
    case GoogleValue::Case::object:
        // Dereferencing compares the contents, so two separately built boxes can be equal;
        // comparing the shared pointers would only test whether both share one box.
        return *a.asObject() == *b.asObject();
    case GoogleValue::Case::array:
        return *a.asArray() == *b.asArray();
    case GoogleValue::Case::null:
        return true;
    }
    return false;
}

} // namespace orvane
