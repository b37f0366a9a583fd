#pragma once

#include "App/Theme/Appearance.h"

#include <QString>
#include <QWidget>

class QPainter;

namespace orvane {

// A small caption showing a keyboard shortcut ("Ctrl K", "esc") in the fixed-pitch font on a faint
// rounded plate, at its own size. Mac modifier signs in the text read in this desktop's words
// (desktopShortcutText).
class ShortcutLabel final : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutLabel(const QString &text = {}, QWidget *parent = nullptr);

    // The text as shown.
    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text);

    [[nodiscard]] QSize sizeHint() const override;

    // The label drawn without a widget, for painted rows: `text` as given to the constructor,
    // its size, and the plate with the text in `rect`.
    [[nodiscard]] static QSizeF plateSize(const QString &text);
    static void paint(QPainter &painter, const QRectF &rect, const QString &text, Appearance appearance);
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace orvane
