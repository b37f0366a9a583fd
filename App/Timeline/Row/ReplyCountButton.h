#pragma once

#include <QAbstractButton>

namespace orvane {

// The reply count under a message, "1 reply" or "N replies" between a speech bubble and a
// chevron, in the accent colour; pressing it opens the thread.
class ReplyCountButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ReplyCountButton(QWidget *parent = nullptr);

    [[nodiscard]] static QString countText(qint64 count);

    void setCount(qint64 count, double textScale);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int kSpacing = 5;
    static constexpr int kTopPadding = 3;
    static constexpr double kChevronSize = 8;
};

} // namespace orvane
