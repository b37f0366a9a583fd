#pragma once

#include "App/Reactions/ReactionEmoji.h"
#include "Chat/ChatMessage.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace orvane {

class EmojiChoice;
class EmojiGrid;
class LocalInteractionStats;

// The panel a reaction is picked from: twelve quick reactions, and on request the whole catalogue
// with a search field that also takes a pasted emoji; cells the user already reacted with are
// marked. It only reports: `choose` with the emoji picked (by click, Return on the focused cell,
// or Return in the search field for the first result) and `close` from its close button and
// Escape; the embedding view hides it. Every presentation is a new picker, and counts one
// "reaction_picker" in `stats` when first shown.
class ReactionPicker final : public QWidget {
    Q_OBJECT

public:
    using Choose = std::function<void(QString)>;
    using Close = std::function<void()>;

    static constexpr int kWidth = 265;

    ReactionPicker(ChatMessage message, Choose choose, Close close, QWidget *parent = nullptr);
    ReactionPicker(ChatMessage message, Choose choose, Close close, LocalInteractionStats &stats,
                   QWidget *parent = nullptr);

    // What the grid shows for a query: with nothing typed the quick reactions, or the whole
    // catalogue once expanded; else every entry whose symbol is the query or whose name holds it
    // in any case, in catalogue order; else, for a single emoji, that emoji as "Custom emoji".
    [[nodiscard]] static QList<ReactionEmoji> emojis(const QString &query, bool expanded);
    // Moves the grid's focus by `step` cells, clamped to the grid; from no focus, from the first.
    void moveFocus(int step);

    [[nodiscard]] bool isExpanded() const { return m_expanded; }
    [[nodiscard]] const std::optional<QString> &focused() const { return m_focused; }
    // The cells shown, in grid order.
    [[nodiscard]] QList<EmojiChoice *> cells() const;
    [[nodiscard]] QLineEdit *searchField() const { return m_search; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] QList<ReactionEmoji> currentList() const;
    [[nodiscard]] bool isSelected(const ReactionEmoji &emoji) const;
    void showCells();
    void expand();
    void setFocused(const std::optional<QString> &symbol);
    void applyColours();

    const ChatMessage m_message;
    const Choose m_choose;
    const Close m_close;
    LocalInteractionStats &m_stats;
    bool m_expanded = false;
    QString m_query;
    std::optional<QString> m_focused;
    bool m_counted = false;

    QLabel *m_title = nullptr;
    QToolButton *m_closeButton = nullptr;
    QLineEdit *m_search = nullptr;
    EmojiGrid *m_grid = nullptr;
    QLabel *m_noMatch = nullptr;
    QToolButton *m_more = nullptr;
};

} // namespace orvane
