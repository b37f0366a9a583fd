#pragma once

#include "App/AppModel/Conversations/SidebarEntries.h"

#include <QUrl>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace orvane {

class AppModel;
class UrlOpener;
struct ModelOperations;

// One row of the sidebar's list: a heading, a conversation or the spaces toggle, with what the
// row needs to be drawn. Rows that compare equal are not redrawn; the toggle's action plays no
// part in that.
struct SidebarEntryRow {
    const AppModel *model = nullptr;
    SidebarEntries::Entry entry;
    bool isSelected = false;
    double textScale = 1.0;
    std::function<void()> toggleSpaces;

    friend bool operator==(const SidebarEntryRow &a, const SidebarEntryRow &b) {
        return a.model == b.model && a.isSelected == b.isSelected && a.textScale == b.textScale
               && a.entry == b.entry;
    }

    // The toggle's text: "Show less" unfolded, else "Show more (N)".
    [[nodiscard]] static QString toggleText(const SidebarEntries::SpacesToggle &toggle);
    // What a screen reader says for the toggle.
    [[nodiscard]] static QString toggleAccessibleText(const SidebarEntries::SpacesToggle &toggle);

    // A click on a conversation: the search panel gives way, then the selection starts in a task
    // nobody waits for (again for the conversation already selected).
    static void select(AppModel &model, const ModelOperations &operations, const Conversation &conversation);
    // The favourites item, then the link items when the conversation has a web link.
    static QMenu *conversationMenu(AppModel &model, const ModelOperations &operations, UrlOpener &opener,
                                   const Conversation &conversation, QWidget *parent);
    // The conversation in Google Chat on the web: "room/" for a space, "dm/" for the others, then
    // the id's last piece as one percent-encoded path segment. None without a usable piece.
    [[nodiscard]] static std::optional<QUrl> webURL(const Conversation &conversation, const QUrl &origin);
    // Leaves the link's text as the clipboard's only content.
    static void copyLink(const QUrl &url);
    static void openLink(UrlOpener &opener, const QUrl &url);
};

} // namespace orvane
