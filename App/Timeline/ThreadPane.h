#pragma once

#include "App/Timeline/Row/MessageRowServices.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace orvane {

class AppModel;
class ComposerSymbolButton;
class ComposerView;
class MessageRow;
class TextLinkButton;

// The open thread: a header with the close button, the root message and its replies in a list
// that keeps its end in view, a button that loads earlier replies, and a composer that writes
// into the thread. Its own state is only whether the list's end is on screen.
class ThreadPane final : public QWidget {
    Q_OBJECT

public:
    ThreadPane(AppModel &model, MessageRowServices services, QWidget *parent = nullptr);

    [[nodiscard]] bool atBottom() const { return m_atBottom; }
    [[nodiscard]] QScrollArea &list() const { return *m_list; }
    [[nodiscard]] TextLinkButton &loadButton() const { return *m_loadButton; }
    [[nodiscard]] ComposerSymbolButton &closeButton() const { return *m_close; }
    // A fresh one each time the pane is placed; none while it is not.
    [[nodiscard]] ComposerView *composer() const;
    // The rows shown, the root's first when it stands apart from the replies.
    [[nodiscard]] QList<MessageRow *> rows() const;
    [[nodiscard]] MessageRow &rootRow() const { return *m_rootRow; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Where the list scrolls once it is laid out. A reply kept at the top stays there while the
    // rows settle, until the user scrolls or another scroll is asked for.
    struct PendingScroll {
        bool toEnd = false;
        QString renderIDAtTop;
    };

    [[nodiscard]] QWidget *makeHeader();
    void showLoadButton();
    void showRows();
    void threadDidChange();
    void repliesDidChange();
    void loadEarlierReplies();
    void requestScroll(PendingScroll scroll);
    void applyPendingScroll();
    void noteScrollPosition();
    void reserveScrollBarWidth();

    AppModel &m_model;
    MessageRowServices m_services;
    QScrollArea *m_list = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    TextLinkButton *m_loadButton = nullptr;
    MessageRow *m_rootRow = nullptr;
    QList<MessageRow *> m_replyRows;
    QList<QString> m_replyRenderIDs;
    QWidget *m_endMarker = nullptr;
    ComposerSymbolButton *m_close = nullptr;
    QPointer<ComposerView> m_composer;
    bool m_atBottom = true;
    std::optional<QString> m_threadID;
    std::optional<QString> m_lastReplyID;
    std::optional<PendingScroll> m_pendingScroll;
};

} // namespace orvane
