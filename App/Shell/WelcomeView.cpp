/*
 * Builds the signed-out page and maps the model's state onto it. The constructor sets a brand pane
 * beside a connect pane, wires the buttons to sign-in, cancel and demo start, and listens to the
 * model's busy and issue signals. Both signals end in refresh(), which works out the changing
 * texts, visibility and enabled states from the model afresh. The page paints the backgrounds of
 * both panes itself.
 */
#include "App/Shell/WelcomeView.h"

#include "App/AppModel/AppModel.h"
#include "App/Operations/ModelOperations.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/SystemColors.h"
#include "App/Widgets/Symbol.h"
#include "Auth/AuthService.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Plain text keeps markup characters from being read as rich text, which matters for the issue
// line, whose content comes from the model.
QLabel *text(const QString &content, qreal pointSize, QWidget *parent, bool wrap = true) {
    auto *label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    label->setFont(font);
    return label;
}

// Lowers the opacity of the label's current text colour, so 0.7 leaves it 70 % opaque. The colour
// is taken once, at this call. Returning the same label lets the call be nested inside
// addWidget().
QLabel *secondary(QLabel *label, qreal alpha) {
    QPalette palette = label->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(float(alpha));
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// The pixmap is drawn once, with the parent's accent colour and pixel ratio at this moment. The
// minimum width of 20 gives the size 12 feature icons a common column, while the size 28 brand
// icon gets 28.
QLabel *symbol(const QString &name, int size, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(Symbol::pixmap(name, size, AppThemeManager::shared().tokens().accent.resolved(parent),
                                    parent->devicePixelRatioF()));
    label->setFixedWidth(std::max(20, size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget *brandPane(QWidget *parent) {
    auto *pane = new QWidget(parent);
    auto *stack = new QVBoxLayout(pane);
    stack->setSpacing(18);
    stack->setContentsMargins(32, 32, 32, 32);
    stack->addWidget(symbol(QStringLiteral("bubble.left.and.bubble.right.fill"), 28, pane), 0, Qt::AlignLeft);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(16);
    QLabel *title = text(QStringLiteral("Google Chat\non your computer"), 25, pane);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    // Absolute spacing is added to each character's advance, so the negative value draws the large
    // letters closer together.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.8);
    title->setFont(titleFont);
    titles->addWidget(title);
    titles->addWidget(secondary(text(QStringLiteral("Read, reply, and search your Workspace conversations."), 15, pane), 0.7));
    stack->addLayout(titles);

    auto *features = new QVBoxLayout;
    features->setSpacing(17);
    features->setContentsMargins(0, 8, 0, 0);
    const std::pair<const char *, const char *> rows[] = {
        {"command", "Keyboard shortcuts"},
        {"lock.shield", "Encrypted local history"},
        {"video", "Google Meet links"},
    };
    for (const auto &[icon, label] : rows) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(symbol(QString::fromLatin1(icon), 12, pane));
        // Without wrapping, the label asks for its full width, so a feature stays on one line.
        row->addWidget(text(QString::fromUtf8(label), 12, pane, false));
        row->addStretch(1);
        features->addLayout(row);
    }
    stack->addLayout(features);
    // Takes the spare height, which keeps the last line at the bottom of the pane.
    stack->addStretch(1);
    stack->addWidget(secondary(text(QStringLiteral("Independent software. Not endorsed by Google."), 10, pane), 0.45));
    return pane;
}

} // namespace

WelcomeView::WelcomeView(AppModel &model, const ModelOperations &operations, QWidget *parent)
    : QWidget(parent), m_model(model), m_operations(operations) {
    m_connectPane = new QWidget(this);
    m_connectPane->setMaximumWidth(kConnectPaneMaximumWidth);
    auto *stack = new QVBoxLayout(m_connectPane);
    stack->setSpacing(20);
    stack->setContentsMargins(32, 32, 32, 32);
    QLabel *heading = text(QStringLiteral("Connect Google Workspace"), 17, m_connectPane);
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    stack->addWidget(heading);
    stack->addWidget(secondary(
        text(QStringLiteral("Connect one Google Workspace account to read and reply to conversations, search history, "
                            "and create meeting links."),
             12, m_connectPane),
        0.7));
    // Made empty; refresh() fills it and decides whether it shows.
    m_issue = text(QString(), 10, m_connectPane);
    QPalette orange = m_issue->palette();
    orange.setColor(QPalette::WindowText, systemOrange().resolved(this));
    m_issue->setPalette(orange);
    stack->addWidget(m_issue);

    m_connect = new QPushButton(m_connectPane);
    m_connect->setDefault(true);
    m_connect->setIcon(Symbol::icon(QStringLiteral("arrow.right"), palette().color(QPalette::ButtonText)));
    // A button puts its icon before the text; the mirrored direction puts the arrow after it.
    m_connect->setLayoutDirection(Qt::RightToLeft);
    m_connect->setMinimumHeight(m_connect->sizeHint().height() + 14);
    auto *spinner = new QProgressBar(m_connect);
    // An equal minimum and maximum of 0 turn the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    // The spinner is a plain child outside any layout, so it is placed by hand. With a minimum
    // height of 40 it sits at y = (40 - 16) / 2 = 12, which is centred as long as the button keeps
    // that height.
    spinner->move(10, (m_connect->minimumHeight() - 16) / 2);
    m_spinner = spinner;
    stack->addWidget(m_connect);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_connectPane);
    m_cancel->setFlat(true);
    stack->addWidget(m_cancel, 0, Qt::AlignHCenter);

    m_demo = new QPushButton(QStringLiteral("Explore the demo workspace"), m_connectPane);
    m_demo->setMinimumHeight(m_demo->sizeHint().height() + 10);
    stack->addWidget(m_demo);
    stack->addWidget(secondary(
        text(QStringLiteral("Sign-in opens securely in your browser. Your organization may need to approve Chat access. "
                            "Directory access is requested to help resolve people’s names."),
             10, m_connectPane),
        0.7));

    auto *page = new QHBoxLayout(this);
    page->setSpacing(0);
    page->setContentsMargins(0, 0, 0, 0);
    // The brand pane alone has a stretch factor and takes the spare width; the connect pane stays
    // within its maximum width and is centred vertically.
    page->addWidget(brandPane(this), 1);
    page->addWidget(m_connectPane, 0, Qt::AlignVCenter);

    // Calling an empty std::function throws, which is why refresh() disables this button and the
    // demo button when their operation is not set.
    connect(m_connect, &QPushButton::clicked, this, [this] { m_operations.signIn(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.auth->cancelSignIn(); });
    connect(m_demo, &QPushButton::clicked, this, [this] { m_operations.startDemo(); });
    connect(&model, &AppModel::busyChanged, this, &WelcomeView::refresh);
    connect(&model, &AppModel::issueChanged, this, &WelcomeView::refresh);
    // The signals tell only of later changes, so the first state is set here. It has to come after
    // all the widgets are made, because refresh() uses them without null checks, and it also gives
    // the connect button its first text.
    refresh();
}

// While busy, the connect button reads "Connecting…" and is disabled, the spinner and Cancel
// appear, and the demo button is disabled. Once idle, each start button is enabled again if its
// operation exists.
void WelcomeView::refresh() {
    const bool busy = m_model.busy();
    // A hidden label takes no room in the layout, so without an issue the button moves up.
    m_issue->setVisible(m_model.issue().has_value());
    m_issue->setText(m_model.issue().value_or(QString()));
    m_connect->setEnabled(!busy && bool(m_operations.signIn));
    m_connect->setText(busy ? QStringLiteral("Connecting…") : QStringLiteral("Connect Google account"));
    m_spinner->setVisible(busy);
    m_cancel->setVisible(busy);
    m_demo->setEnabled(!busy && bool(m_operations.startDemo));
}

void WelcomeView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    // The canvas goes down first over the whole page, then the surface covers the left part. With
    // the connect pane at x = 570, the surface fills columns 0 to 569 over the full height,
    // although that pane itself is only centred.
    painter.fillRect(rect(), tokens.canvas.resolved(this));
    // The brand pane sits on the sidebar's surface.
    painter.fillRect(QRect(0, 0, m_connectPane->x(), height()), tokens.surface.resolved(this));
}

} // namespace orvane
