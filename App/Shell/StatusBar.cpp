/*
 * Shows the connection dot, the status text and a shortcut hint, and keeps them in step with the
 * model and the theme. Changes of status, connection, text scale or theme tokens all end in
 * refresh(), which sets the text and fonts again and schedules a repaint. The dot stores no
 * colour: it asks dotColor() at each paint.
 */
#include "App/Shell/StatusBar.h"

#include "App/AppModel/AppModel.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/SystemColors.h"
#include "App/Widgets/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace orvane {

namespace {

// The callback must stay callable as long as the dot can paint; here it captures the status bar,
// which is the dot's parent and so outlives it.
class StatusDot final : public QWidget {
public:
    StatusDot(std::function<QColor()> color, QWidget *parent) : QWidget(parent), m_color(std::move(color)) {
        setFixedSize(4, 4);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color());
        painter.drawEllipse(rect());
    }

private:
    std::function<QColor()> m_color;
};

} // namespace

StatusBar::StatusBar(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model) {
    m_dot = new StatusDot([this] { return dotColor(); }, this);
    const ThemedLabel::Colour tertiary = [](Appearance appearance) {
        QColor text = AppThemeManager::shared().tokens().primary.resolved(appearance);
        text.setAlphaF(0.5f);
        return text;
    };
    // The status gives way to the hint when the line is short.
    m_status = new ThemedLabel(tertiary, {}, this);
    m_status->setElided(true);
    m_hint = new ThemedLabel(tertiary, QStringLiteral("Ctrl+K · Jump"), this);
    auto *row = new QHBoxLayout(this);
    row->setSpacing(5);
    row->setContentsMargins(16, 5, 16, 5);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    // Only the status has a stretch factor, so it takes the spare width and pushes the hint to the
    // right edge.
    row->addWidget(m_status, 1, Qt::AlignVCenter);
    row->addWidget(m_hint, 0, Qt::AlignVCenter);

    connect(&model, &AppModel::statusChanged, this, &StatusBar::refresh);
    connect(&model, &AppModel::onlineChanged, this, &StatusBar::refresh);
    connect(&model, &AppModel::textScaleChanged, this, &StatusBar::refresh);
    connect(&AppThemeManager::shared(), &AppThemeManager::tokensChanged, this, &StatusBar::refresh);
    refresh();
}

QColor StatusBar::dotColor() const {
    if (!m_model.online())
        return systemOrange().resolved(this);
    QColor accent = AppThemeManager::shared().tokens().accent.resolved(this);
    accent.setAlphaF(0.7f);
    return accent;
}

QString StatusBar::statusText() const {
    return m_status->text();
}

void StatusBar::refresh() {
    m_status->setText(m_model.status());
    QFont font = this->font();
    // A text scale of 1.5 gives both labels 15 points.
    font.setPointSizeF(10 * m_model.textScale());
    for (ThemedLabel *label : {m_status, m_hint})
        label->setFont(font);
    // Repaints the bar's whole area, the child dot included, which is how a change of connection
    // reaches the dot's colour.
    QWidget::update();
}

void StatusBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeManager::shared().tokens().canvas.resolved(this));
}

} // namespace orvane
