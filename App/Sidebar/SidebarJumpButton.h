#pragma once

#include <QAbstractButton>

namespace orvane {

class ShortcutLabel;

// The sidebar's "Jump to…" button: a magnifying glass, the text and the palette's shortcut on a
// faint rounded plate.
class SidebarJumpButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit SidebarJumpButton(QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ShortcutLabel *m_shortcut;
};

} // namespace orvane
