#pragma once

#include "App/Theme/Appearance.h"

#include <QColor>
#include <QLabel>

#include <functional>

namespace orvane {

// A label whose text colour is worked out when it paints, for the appearance it is drawn in, so a
// switch between light and dark needs no work from its owner. Text is always plain.
class ThemedLabel final : public QLabel {
    Q_OBJECT

public:
    using Colour = std::function<QColor(Appearance)>;

    ThemedLabel(Colour colour, const QString &text = {}, QWidget *parent = nullptr);

    // An elided label gives way to its neighbours when the line is short: what does not fit ends
    // in "…", and nothing is drawn over them.
    void setElided(bool elided);

    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Colour m_colour;
    bool m_elided = false;
};

// A symbol at a fixed size in a colour worked out when it paints.
class ThemedSymbol final : public QWidget {
    Q_OBJECT

public:
    ThemedSymbol(QString name, int size, ThemedLabel::Colour colour, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    ThemedLabel::Colour m_colour;
};

} // namespace orvane
