#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace orvane {

// The window a reaction pill's popover shows in: frameless, under its anchor with an arrow on
// top, and passive, so that it takes neither the pointer nor the keyboard focus from the window
// under it (the pointer must be free to travel between the pill and the popover). Its own
// chrome: the theme's surface, a hairline border, rounded corners. Escape anywhere in the
// application, a click outside it and its anchor, and the application going to the background
// ask for it to close.
class ReactionPopoverWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kArrowHeight = 8;
    static constexpr int kArrowHalfWidth = 9;
    static constexpr double kCornerRadius = 12;

    explicit ReactionPopoverWindow(QWidget *anchor);
    ~ReactionPopoverWindow() override;

    [[nodiscard]] QWidget *content() const { return m_content; }
    // Replaces the content, deleting the one before.
    void setContent(QWidget *content);
    // Under the anchor, its arrow at the anchor's middle, kept on the anchor's screen.
    void placeUnderAnchor();

Q_SIGNALS:
    void hoverChanged(bool hovering);
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] QRectF bodyRect() const;
    [[nodiscard]] QPainterPath shape() const;
    void updateMask();

    QPointer<QWidget> m_anchor;
    QWidget *m_content = nullptr;
    // Where the arrow's tip sits, in the window's coordinates.
    double m_arrowX = 0;
};

} // namespace orvane
