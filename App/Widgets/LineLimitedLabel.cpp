/*
 * Breaks a text into a limited number of lines and hands QLabel the result already broken and cut.
 * shownLines() does the breaking from m_fullText; showCut() puts its lines in the label at
 * construction, on resize and on a font change, and the height methods count the same lines.
 */
#include "App/Widgets/LineLimitedLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

namespace orvane {

LineLimitedLabel::LineLimitedLabel(QString text, int lines, QWidget *parent)
    : QLabel(parent), m_fullText(std::move(text)), m_lines(std::max(lines, 1)) {
    // Plain text keeps anything that looks like markup literal, and QLabel's own wrapping is off
    // because the breaks arrive as newlines. The accessible name holds the whole text, even while
    // a cut is shown.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAccessibleName(m_fullText);
    showCut();
}

QStringList LineLimitedLabel::shownLines(int width) const {
    width = std::max(width, 1);
    QTextLayout layout(m_fullText, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a limit of 2 this holds as the second line begins: everything from its start is
        // folded onto one line and elided only if it is too wide.
        if (lines.size() == m_lines - 1) {
            // The last line allowed takes the rest, cut to fit.
            const QString rest = m_fullText.mid(line.textStart()).simplified();
            lines.append(QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(m_fullText.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int LineLimitedLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // At least one line is counted, so the label keeps a line's height in any case.
    const qsizetype count = std::max<qsizetype>(shownLines(width - margins.left() - margins.right()).size(), 1);
    return int(count) * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
}

QSize LineLimitedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // The extra pixel leaves room for the fraction that a whole-number advance can drop.
    const int width = QFontMetrics(font()).horizontalAdvance(m_fullText) + margins.left() + margins.right() + 1;
    return {width, heightForWidth(width)};
}

QSize LineLimitedLabel::minimumSizeHint() const {
    const int width = QFontMetrics(font()).averageCharWidth() * 4;
    return {width, heightForWidth(width)};
}

void LineLimitedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    showCut();
}

void LineLimitedLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        showCut();
}

void LineLimitedLabel::showCut() {
    const QMargins margins = contentsMargins();
    const QString shown = shownLines(width() - margins.left() - margins.right()).join(u'\n');
    // A resize that leaves the breaks unchanged doesn't set the text again.
    if (shown != text())
        setText(shown);
}

} // namespace orvane
