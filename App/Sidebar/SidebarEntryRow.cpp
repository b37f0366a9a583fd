/*
 * Holds what the sidebar's rows say and do, apart from drawing them. conversationMenu() asks
 * webURL() for the conversation's address and offers copying and opening only when there is one.
 * The functions keep no state between calls and work on the objects they are given; copyLink()
 * also changes the application's clipboard.
 */
#include "App/Sidebar/SidebarEntryRow.h"

#include "App/AppModel/AppModel.h"
#include "App/Operations/ModelOperations.h"
#include "Platform/UrlOpener.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

namespace orvane {

QString SidebarEntryRow::toggleText(const SidebarEntries::SpacesToggle &toggle) {
    return toggle.expanded ? QObject::tr("Show less") : QObject::tr("Show more (%1)").arg(toggle.hiddenCount);
}

QString SidebarEntryRow::toggleAccessibleText(const SidebarEntries::SpacesToggle &toggle) {
    return toggle.expanded ? QObject::tr("Show fewer spaces") : QObject::tr("Show %1 more spaces").arg(toggle.hiddenCount);
}

void SidebarEntryRow::select(AppModel &model, const ModelOperations &operations, const Conversation &conversation) {
    if (model.searchVisible())
        model.setSearchVisible(false);
    // The operation may be absent; an open search panel has been closed even then.
    if (operations.selectConversation)
        operations.selectConversation(conversation.id);
}

// The parent owns the menu. The actions copy the id, the URL and the favourite operation, so they
// do not depend on the conversation still existing when triggered, but the opener is held by
// reference and must outlive the menu.
QMenu *SidebarEntryRow::conversationMenu(AppModel &model, const ModelOperations &operations, UrlOpener &opener,
                                         const Conversation &conversation, QWidget *parent) {
    auto *menu = new QMenu(parent);
    const QString id = conversation.id;
    QAction *favorite = menu->addAction(conversation.favorite ? QObject::tr("Remove from favorites")
                                                              : QObject::tr("Add to favorites"));
    favorite->setEnabled(bool(operations.toggleFavorite));
    QObject::connect(favorite, &QAction::triggered, menu, [toggle = operations.toggleFavorite, id] {
        if (toggle)
            toggle(id);
    });
    if (const std::optional<QUrl> url = webURL(conversation, model.googleChatWebOrigin())) {
        menu->addSeparator();
        QObject::connect(menu->addAction(QObject::tr("Copy Link")), &QAction::triggered, menu,
                         [url = *url] { copyLink(url); });
        QObject::connect(menu->addAction(QObject::tr("Open in Google Chat")), &QAction::triggered, menu,
                         [&opener, url = *url] { openLink(opener, url); });
    }
    return menu;
}

// A space with the id "spaces/AAA" gives the path "/room/AAA", and any other kind gives "/dm/AAA".
// Empty pieces are skipped, so "spaces/AAA/" gives the same result and "/" gives none.
std::optional<QUrl> SidebarEntryRow::webURL(const Conversation &conversation, const QUrl &origin) {
    const QStringList pieces = conversation.id.split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QString &last = pieces.constLast();
    // A piece of "." or ".." would lead to another page of the site.
    if (last == u"." || last == u"..")
        return std::nullopt;
    const QString word = conversation.kind == Conversation::Kind::space ? QStringLiteral("room") : QStringLiteral("dm");
    QUrl url = origin;
    // The piece is already encoded, so the path is parsed strictly as it stands: "a?b" arrives as
    // "a%3Fb" and stays inside the path instead of starting a query.
    url.setPath(QStringLiteral("/%1/%2").arg(word, QString::fromLatin1(QUrl::toPercentEncoding(last))),
                QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void SidebarEntryRow::copyLink(const QUrl &url) {
    auto *data = new QMimeData;
    data->setText(url.toString(QUrl::FullyEncoded));
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

void SidebarEntryRow::openLink(UrlOpener &opener, const QUrl &url) {
    opener.open(url);
}

} // namespace orvane
