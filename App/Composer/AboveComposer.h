#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

namespace orvane {

// Places a view above another: its drawn part (inside its contents margins, which may hold a
// shadow) ends 6 above the top of the host's anchor and starts at the anchor's left, growing
// upward, at its ideal height and at most `maximumWidth` wide. The view lives in the host's
// parent, above the views next to the host, and follows the host as it moves or resizes.
class AboveComposer final : public QObject {
    Q_OBJECT

public:
    static constexpr int kGap = 6;

    // `anchor` gives the rectangle to sit above, in the host's coordinates.
    AboveComposer(QWidget &content, QWidget &host, std::function<QRect()> anchor, int maximumWidth);

    // Shows or hides the content, placed afresh.
    void setShown(bool shown);
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_content;
    QWidget &m_host;
    std::function<QRect()> m_anchor;
    int m_maximumWidth;
};

} // namespace orvane
