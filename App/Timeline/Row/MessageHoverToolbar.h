#pragma once

#include <QWidget>

class QToolButton;

namespace orvane {

// The small toolbar over a hovered message: Add reaction (where the reactions area lends a
// picker) and Reply in thread.
class MessageHoverToolbar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTrailingInset = 12;
    static constexpr int kPadding = 7;
    static constexpr int kButtonSide = 18;

    explicit MessageHoverToolbar(bool offersReaction, QWidget *parent = nullptr);

    // Puts the toolbar's top trailing corner at `topRight`, no taller than `maximumHeight`: the
    // padding above and below the buttons gives way first.
    void place(QPoint topRight, int maximumHeight);

    [[nodiscard]] QToolButton *reactionButton() const { return m_reaction; }
    [[nodiscard]] QToolButton &replyButton() const { return *m_reply; }

signals:
    void reactionRequested();
    void replyRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QToolButton *m_reaction = nullptr;
    QToolButton *m_reply = nullptr;
};

} // namespace orvane
