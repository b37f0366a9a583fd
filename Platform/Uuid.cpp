/*
 * Makes random UUIDs as upper-case text without braces, and checks whether text has the
 * 36-character hyphenated layout in either letter case.
 */
#include "Platform/Uuid.h"

#include <QUuid>

namespace orvane {

QString newUuidString() {
    // QUuid::createUuid draws from the system's secure random source.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isUuid(const QString &text) {
    if (text.size() != 36)
        return false;
    // Only the layout counts: version and variant digits are not checked.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (unit != u'-')
                return false;
        } else if (!((unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f') || (unit >= u'A' && unit <= u'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace orvane
