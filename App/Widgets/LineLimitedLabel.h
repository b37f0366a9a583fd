#pragma once

#include <QLabel>
#include <QString>

namespace orvane {

// A plain-text label that wraps its text over at most `lines` lines and ends the last one with an
// ellipsis when the text needs more. Its sizes come from the whole text, never from what is shown,
// so showing another cut of it never asks its layout again. The text stays selectable where the
// owner makes it so.
class LineLimitedLabel final : public QLabel {
    Q_OBJECT

public:
    LineLimitedLabel(QString text, int lines, QWidget *parent = nullptr);

    [[nodiscard]] const QString &fullText() const { return m_fullText; }
    [[nodiscard]] int lineLimit() const { return m_lines; }
    // The lines shown at `width`, the last one cut when the text goes on.
    [[nodiscard]] QStringList shownLines(int width) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showCut();

    QString m_fullText;
    int m_lines;
};

} // namespace orvane
