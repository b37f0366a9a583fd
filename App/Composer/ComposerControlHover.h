#pragma once

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QVariantAnimation;

namespace orvane {

// The hover highlight of the composer's small icon buttons: a faint rounded square reaching 4
// beyond the button, faded in quickly while the pointer is over an enabled button, shown at once
// when the desktop turns animations off. It paints under the button's own drawing and takes no
// clicks.
class ComposerControlHover final : public QObject {
    Q_OBJECT

public:
    // Lives as long as `button`.
    static ComposerControlHover *attach(QAbstractButton &button);

    [[nodiscard]] bool isHovered() const { return m_isHovered; }
    // The highlight's current opacity, from 0 to 1.
    [[nodiscard]] double opacity() const { return m_opacity; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ComposerControlHover(QAbstractButton &button);
    void setHovered(bool hovered);
    void paint();

    QAbstractButton &m_button;
    bool m_isHovered = false;
    double m_opacity = 0;
    QVariantAnimation *m_animation;
};

} // namespace orvane
