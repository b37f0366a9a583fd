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

    explicit MessageHoverToolbar(bool offersReaction, QWidget *parent = nullptr);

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
