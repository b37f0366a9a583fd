#pragma once

#include "App/Timeline/Row/MessageRowServices.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace orvane {

class AppModel;
class ComposerSymbolButton;
class ComposerView;
class TextLinkButton;
class ThreadReplyTable;

// The open thread: a header with the close button, the root message and its replies in a list
// that keeps its end in view, a button that loads earlier replies, and a composer that writes
// into the thread. Its own state is only whether the list's end is on screen, which the list keeps.
class ThreadPane final : public QWidget {
    Q_OBJECT

public:
    ThreadPane(AppModel &model, MessageRowServices services, QWidget *parent = nullptr);

    [[nodiscard]] bool atBottom() const;
    [[nodiscard]] ThreadReplyTable &list() const { return *m_list; }
    [[nodiscard]] TextLinkButton &loadButton() const { return *m_loadButton; }
    [[nodiscard]] ComposerSymbolButton &closeButton() const { return *m_close; }
    // A fresh one each time the pane is placed; none while it is not.
    [[nodiscard]] ComposerView *composer() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    [[nodiscard]] QWidget *makeHeader();
    void showLoadButton();
    void threadDidChange();
    void repliesDidChange();
    void loadEarlierReplies();

    AppModel &m_model;
    ThreadReplyTable *m_list = nullptr;
    TextLinkButton *m_loadButton = nullptr;
    ComposerSymbolButton *m_close = nullptr;
    QPointer<ComposerView> m_composer;
    std::optional<QString> m_threadID;
    std::optional<QString> m_lastReplyID;
};

} // namespace orvane
