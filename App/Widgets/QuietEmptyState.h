#pragma once

#include <QString>
#include <QWidget>

namespace orvane {

// The centred, low-key placeholder of an empty pane: a symbol in the accent colour, a title and
// one line of explanation, in a column that takes all the space it is offered. The texts are shown
// as plain text.
class QuietEmptyState final : public QWidget {
    Q_OBJECT

public:
    // `symbol` is a Symbol name.
    QuietEmptyState(QString symbol, QString title, QString detail, QWidget *parent = nullptr);

    [[nodiscard]] const QString &symbol() const { return m_symbol; }
    [[nodiscard]] const QString &title() const { return m_title; }
    [[nodiscard]] const QString &detail() const { return m_detail; }
    void setContent(QString symbol, QString title, QString detail);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Column {
        QRectF symbol, title, detail;
        [[nodiscard]] double height() const { return detail.bottom() - symbol.top(); }
    };
    // The column laid out for a pane `width` wide, its top at 0 and centred on `width` / 2.
    [[nodiscard]] Column column(double width) const;

    QString m_symbol;
    QString m_title;
    QString m_detail;
};

} // namespace orvane
