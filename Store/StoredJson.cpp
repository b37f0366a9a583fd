#include "Store/StoredJson.h"

namespace orvane {

namespace {

// Qt's parser reads a string that holds any escape several times slower than one that holds none,
// and the canonical writer escapes every "/", of which ids, resource names and links are full.
// "\/" stands for "/" alone, so it is written plainly before parsing; every other escape stays.
QByteArray withPlainSlashes(const QByteArray &json)
{
    qsizetype escape = json.indexOf('\\');
    if (escape < 0) {
        return json;
    }
    QByteArray plain;
    plain.reserve(json.size());
    qsizetype copied = 0;
    // Each escape is two bytes, so a "\\" is stepped over whole and its second backslash never
    // starts an escape of its own.
    while (escape >= 0 && escape + 1 < json.size()) {
        plain.append(json.constData() + copied, escape - copied);
        if (json.at(escape + 1) == '/') {
            plain.append('/');
        } else {
            plain.append(json.constData() + escape, 2);
        }
        copied = escape + 2;
        escape = json.indexOf('\\', copied);
    }
    plain.append(json.constData() + copied, json.size() - copied);
    return plain;
}

} // namespace

JsonReader StoredJson::parse(const QByteArray &value)
{
    return JsonReader::parse(withPlainSlashes(value));
}

} // namespace orvane
