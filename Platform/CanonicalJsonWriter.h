#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <utility>

namespace orvane {

// The canonical JSON form (see canonicalJson) written value by value, for records written often
// enough that building a QJsonObject first costs more than the writing itself. The writer does
// not sort: the caller gives each object's keys in the canonical order, by UTF-16 code units.
class CanonicalJsonWriter final {
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void key(QStringView name);
    void string(QStringView text);
    // Integral values below 2^53 without a fraction or exponent, others in their shortest form
    // that reads back to the same value. Throws JsonError for a number that is not finite.
    void number(double value);
    void integer(qint64 value);
    void boolean(bool value);
    void null();

    [[nodiscard]] QByteArray take() { return std::move(m_out); }

private:
    // The comma before a key or an element that follows another.
    void separate();

    QByteArray m_out;
    bool m_afterValue = false;
};

} // namespace orvane
