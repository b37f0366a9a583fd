#pragma once

#include "Chat/ChatPerson.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The rules every back end and the new-conversation sheet apply alike when people are picked:
// e-mail syntax, a person made from a typed address, the check of a selection and its member
// names, and the cleaning of a people-search prefix. Pure functions; failures are
// ChatError::invalidInput with a text for the user.
namespace orvane::GooglePeopleValidation {

// Does not trim: callers trim text that comes from the user first.
[[nodiscard]] bool isValidEmail(const QString &text);

// A person for a typed address: trimmed, id "users/" + the address in lower case, name and
// e-mail as typed.
[[nodiscard]] ChatPerson person(const QString &email);

// The member resource names of a selection of 1 to 49 people, in the selection's order. A person
// with an e-mail address is named by it; a directory person by an id of "users/" and digits.
[[nodiscard]] QStringList memberNames(const QList<ChatPerson> &people);

// The trimmed prefix to search for, or nothing when it is too short to search.
[[nodiscard]] std::optional<QString> searchPrefix(const QString &text);

} // namespace orvane::GooglePeopleValidation
