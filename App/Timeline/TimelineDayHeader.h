#pragma once

#include <QDate>
#include <QWidget>

namespace orvane {

// The line above a timeline row that starts a new calendar day: the date ("Monday, Jan 5")
// between two thin rules.
class TimelineDayHeader final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHorizontalPadding = 16;
    static constexpr int kVerticalPadding = 6;
    static constexpr double kBaseFontSize = 10;

    explicit TimelineDayHeader(QWidget *parent = nullptr);

    // Weekday, abbreviated month and day in the user's language.
    [[nodiscard]] static QString dayText(const QDate &date);
    // Loads the locale's data for dayText() on the pool, ahead of the first header shown.
    static void prepareDayText();

    void setDate(const QDate &date, double textScale);
    [[nodiscard]] const QString &text() const { return m_text; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace orvane
