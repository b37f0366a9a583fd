/*
 * Holds the palette's fixed action table and turns a raw query into the ranked list of actions to
 * show. Each entry's id decides which window it opens, and matching uses that to drop entries
 * whose window is not offered before it scores their titles. The result holds copies, so a caller
 * may keep or change it freely.
 */
#include "App/Palette/CommandPaletteAction.h"

#include "Chat/FuzzyMatcher.h"

#include <algorithm>

namespace orvane {

const QList<CommandPaletteAction> &CommandPaletteAction::all() {
    // Built on the first call, so the titles take the translation in force then. The list lives
    // on, which keeps the pointers taken in matching valid.
    static const QList<CommandPaletteAction> actions{
        {0, QObject::tr("Search all conversations"), QStringLiteral("magnifyingglass"), QStringLiteral("⇧⌘F")},
        {1, QObject::tr("New conversation"), QStringLiteral("square.and.pencil"), QStringLiteral("⌘N")},
        {2, QObject::tr("Attach a file"), QStringLiteral("paperclip"), QStringLiteral("⌘U")},
        {3, QObject::tr("Meeting actions"), QStringLiteral("video"), QStringLiteral("⇧⌘M")},
        {4, QObject::tr("Open a meeting"), QStringLiteral("arrow.up.right.video"), QStringLiteral("⇧⌘J")},
        {5, QObject::tr("Refresh conversation"), QStringLiteral("arrow.clockwise"), QStringLiteral("⌘R")},
    };
    return actions;
}

std::optional<AppWindow> CommandPaletteAction::window() const {
    switch (id) {
    case 0:
        return AppWindow::search;
    case 1:
        return AppWindow::newDMSheet;
    case 3:
        return AppWindow::meetingSheet;
    case 4:
        return AppWindow::joinSheet;
    // Ids 2 and 5 end here: they open no window, so matching never drops them over one.
    default:
        return std::nullopt;
    }
}

QList<CommandPaletteAction> CommandPaletteAction::matching(const QString &query, AppWindows windows) {
    if (!query.isEmpty() && !query.startsWith(u'>'))
        return {};
    // ">new" filters by "new"; an empty query and a bare ">" both give an empty filter.
    const QString filter = query.isEmpty() ? QString() : query.mid(1);
    struct Scored {
        int score;
        const CommandPaletteAction *action;
    };
    QList<Scored> scored;
    for (const CommandPaletteAction &action : all()) {
        if (const std::optional<AppWindow> opens = action.window(); opens && !windows.testFlag(*opens))
            continue;
        if (const std::optional<int> score = FuzzyMatcher::score(filter, action.title))
            scored.append({*score, &action});
    }
    // A lower score ranks higher.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        return a.score != b.score ? a.score < b.score : a.action->id < b.action->id;
    });
    QList<CommandPaletteAction> result;
    for (const Scored &entry : scored)
        result.append(*entry.action);
    return result;
}

} // namespace orvane
