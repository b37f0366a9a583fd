#pragma once

#include <QLineEdit>

#include <functional>

namespace orvane {

// The palette's query field. While active (the palette shown) it takes the focus once per
// showing, after the current turn of the event loop, and routes Up, Down, Return and Escape to
// the palette; every other key edits the text. While inactive it refuses the focus and passes
// neither edits nor keys on. Text set by the palette (setQuery) is not reported back as an edit.
class PaletteSearchField final : public QLineEdit {
    Q_OBJECT

public:
    explicit PaletteSearchField(QWidget *parent = nullptr);

    std::function<void(QString)> onTextChange;
    std::function<void(int)> onMove;
    std::function<void()> onActivate;
    std::function<void()> onEscape;

    [[nodiscard]] bool isActive() const { return m_active; }
    // Follows the palette's visibility; the change to active asks for the focus.
    void setActive(bool active);
    // The palette's query, shown without an edit being reported.
    void setQuery(const QString &query);
    // Moves the focus here on the next turn, unless the field is inactive, has no window, was
    // moved to another window meanwhile, or already has the focus (its caret stays put).
    void requestFocus();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The keys the palette takes while active; none otherwise.
    [[nodiscard]] bool routes(const QKeyEvent &event) const;

    bool m_active = false;
};

} // namespace orvane
