#pragma once

#include "Google/GoogleValue.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// A JSON object of a Google answer: its members by name, in no particular order.
class GoogleObject final {
public:
    QHash<QString, GoogleValue> values;

    GoogleObject() = default;
    explicit GoogleObject(QHash<QString, GoogleValue> members) : values(std::move(members)) {}
    // Every member converted as GoogleValue(const QJsonValue &) does.
    explicit GoogleObject(const QJsonObject &jsonObject);

    // The member's text when it is a non-empty string.
    [[nodiscard]] std::optional<QString> string(const QString &name) const;
    // The object elements of an array member, in order; anything else gives none.
    [[nodiscard]] QList<GoogleObject> objects(const QString &name) const;
    // A finite number truncated toward zero, or a text of an optionally signed base-10 integer,
    // when it fits in 64 bits; 0 for everything else.
    [[nodiscard]] qint64 integer(const QString &name) const;

    // The member itself; null when absent.
    [[nodiscard]] const GoogleValue *member(const QString &name) const;
    // The member's text when it is a string, the empty text included.
    [[nodiscard]] std::optional<QString> rawString(const QString &name) const;
    // The member's value when it is a JSON boolean.
    [[nodiscard]] std::optional<bool> boolean(const QString &name) const;
    // The member when it is an object.
    [[nodiscard]] std::optional<GoogleObject> object(const QString &name) const;

    // The coded form: a JSON object of the members.
    [[nodiscard]] QJsonObject toJson() const;

    friend bool operator==(const GoogleObject &a, const GoogleObject &b);
};

} // namespace orvane
