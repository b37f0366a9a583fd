#pragma once

#include <QString>
#include <QWidget>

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
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace orvane
