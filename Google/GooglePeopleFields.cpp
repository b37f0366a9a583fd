/*
 * Picks one entry from a People list and reads its text.
 */
#include "Google/GooglePeopleFields.h"

namespace orvane {

bool isPrimaryEntry(const GoogleObject &entry) {
    const std::optional<GoogleObject> metadata = entry.object(QStringLiteral("metadata"));
    // A missing or non-boolean flag is an empty optional, which differs from true.
    return metadata && metadata->boolean(QStringLiteral("primary")) == true;
}

std::optional<GoogleObject> primaryEntry(const QList<GoogleObject> &entries) {
    for (const GoogleObject &entry : entries) {
        if (isPrimaryEntry(entry))
            return entry;
    }
    if (entries.isEmpty())
        return std::nullopt;
    return entries.first();
}

std::optional<QString> primaryText(const GoogleObject &person, const QString &list, const QString &member) {
    const std::optional<GoogleObject> entry = primaryEntry(person.objects(list));
    // Only the chosen entry is asked: if its text is missing, the others are not tried.
    return entry ? entry->string(member) : std::nullopt;
}

} // namespace orvane
