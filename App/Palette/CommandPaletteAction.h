#pragma once

#include "App/AppModel/AppWindow.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// One of the palette's fixed actions, listed when the query begins with ">". The shortcut is the
// text shown beside it; the palette binds no keys, the menus do.
struct CommandPaletteAction {
    int id = 0;
    QString title;
    QString symbol;
    QString shortcut;

    friend bool operator==(const CommandPaletteAction &, const CommandPaletteAction &) = default;

    // Search all conversations, new conversation, attach a file, meeting actions, open a meeting,
    // refresh conversation: ids 0 to 5 in this order.
    [[nodiscard]] static const QList<CommandPaletteAction> &all();
    // The actions a query lists: none unless it is empty or begins with ">" (the raw query, so a
    // leading space makes it a conversation search); the text after ">" is matched against the
    // titles, best first, ties by id. An action whose window is not in `windows` is left out.
    [[nodiscard]] static QList<CommandPaletteAction> matching(const QString &query, AppWindows windows);
    // The window the action opens, if any.
    [[nodiscard]] std::optional<AppWindow> window() const;
};

} // namespace orvane
