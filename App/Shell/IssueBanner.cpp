/*
 * Shows the model's current issue as a tinted strip with an icon and a dismiss button, and hides
 * itself when there is none. refresh carries the state to the widgets; changes to the issue, the
 * text scale and the theme all lead to it. The dismiss button only clears the model's issue, and
 * the strip goes once issueChanged comes back.
 */
#include "App/Shell/IssueBanner.h"

#include "App/AppModel/AppModel.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/SystemColors.h"
#include "App/Widgets/Symbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace orvane {

IssueBanner::IssueBanner(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model) {
    m_icon = new QLabel(this);
    m_text = new QLabel(this);
    // Shown literally, so markup characters in an issue are not interpreted.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_dismiss = new QToolButton(this);
    m_dismiss->setAutoRaise(true);
    m_dismiss->setToolTip(QStringLiteral("Dismiss notice"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss notice"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(9);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1, Qt::AlignTop);
    row->addWidget(m_dismiss, 0, Qt::AlignTop);

    connect(m_dismiss, &QToolButton::clicked, this, [this] { m_model.setIssue(std::nullopt); });
    connect(&model, &AppModel::issueChanged, this, &IssueBanner::refresh);
    connect(&model, &AppModel::textScaleChanged, this, &IssueBanner::refresh);
    connect(&AppThemeManager::shared(), &AppThemeManager::tokensChanged, this, &IssueBanner::refresh);
    refresh();
}

QString IssueBanner::text() const {
    return m_text->text();
}

void IssueBanner::refresh() {
    setVisible(m_model.issue().has_value());
    m_text->setText(m_model.issue().value_or(QString()));
    // Starts from the widget's own font and sets the size outright, so repeated calls do not add
    // up: a scale of 1.5 gives 16.5 points each time.
    QFont font = this->font();
    font.setPointSizeF(11 * m_model.textScale());
    QPalette warning = palette();
    const QColor colour = chatWarning().resolved(this);
    warning.setColor(QPalette::WindowText, colour);
    m_text->setFont(font);
    m_text->setPalette(warning);
    // The icon takes the height of the scaled font and so grows with the text.
    const int iconSize = QFontMetrics(font).height();
    m_icon->setPixmap(Symbol::pixmap(QStringLiteral("exclamationmark.circle"), iconSize, colour, devicePixelRatioF()));
    m_dismiss->setIcon(Symbol::icon(QStringLiteral("xmark"), colour));
    // The tint is resolved in paintEvent, so a theme change needs a repaint to show.
    QWidget::update();
}

void IssueBanner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    QColor tint = systemOrange().resolved(this);
    tint.setAlphaF(0.07f);
    painter.fillRect(rect(), tint);
}

} // namespace orvane
