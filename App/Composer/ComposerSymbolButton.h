#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <functional>

namespace orvane {

// A button that is one symbol, optionally on a rounded fill. Its colours are asked for at paint
// time, so they follow the theme and the button's state.
class ComposerSymbolButton final : public QAbstractButton {
    Q_OBJECT

public:
    struct Look {
        QString symbol;
        // The symbol's size, and the button's square side.
        double symbolSize = 16;
        int side = 24;
        QFont::Weight weight = QFont::Normal;
        std::function<QColor(const QWidget &)> foreground;
        // None: no fill.
        std::function<QColor(const QWidget &)> background;
        double cornerRadius = 0;
    };

    ComposerSymbolButton(Look look, const QString &help, QWidget *parent = nullptr);

    void setSymbol(const QString &symbol);
    void setForeground(std::function<QColor(const QWidget &)> foreground);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
};

} // namespace orvane
