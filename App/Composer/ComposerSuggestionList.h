#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace orvane {

class ComposerSuggestions;

// The popup of one composer's suggestions: a header naming what is suggested, the rows (or a line
// saying nothing matches), a divider and a footer with the keys. The highlighted row carries the
// accent tint and a Return symbol; clicking a row accepts that row. It never takes the focus, so
// typing stays in the editor. As tall as its rows; its width is the one it is given.
class ComposerSuggestionList final : public QWidget {
    Q_OBJECT

public:
    explicit ComposerSuggestionList(ComposerSuggestions &suggestions, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    // Where row `index` is drawn.
    [[nodiscard]] QRect rowRect(qsizetype index) const;
    [[nodiscard]] QString headerText() const;
    [[nodiscard]] QString emptyText() const;
    static const QString kFooterText;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void suggestionsChanged();

    QPointer<ComposerSuggestions> m_suggestions;
};

} // namespace orvane
