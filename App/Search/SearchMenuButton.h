#pragma once

#include <QAbstractButton>

namespace orvane {

// A filter's menu button: a symbol, the filter's current choice and a chevron, on a bordered
// rounded frame; a long choice is elided to the width the button is given. Colours are read
// when it paints.
class SearchMenuButton final : public QAbstractButton {
    Q_OBJECT

public:
    SearchMenuButton(QString symbol, QWidget *parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

} // namespace orvane
