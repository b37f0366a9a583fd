/*
 * Builds the card for one attachment and keeps its thumbnail in step with the preview controller.
 * Showing the card, a new cache generation and Retry all lead to followThumbnail(), which compares
 * the wanted identity with the last one requested and starts a task only when they differ. The
 * task writes its result into the card's thumbnail fields, and showThumbnailState() hands those to
 * the thumbnail view. Opening a preview goes through the controller alone: the card sets the
 * current item and state there and makes no sheet itself.
 */
#include "App/Attachments/AttachmentCard.h"

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/Attachments/AttachmentThumbnail.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/LineLimitedLabel.h"
#include "App/Widgets/TextLinkButton.h"
#include "App/Widgets/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kPadding = 8;
constexpr int kCornerRadius = 9;
constexpr int kIconFrame = 30;
constexpr int kIconSize = 22;
constexpr double kCalloutSize = 12;
constexpr double kCaptionSize = 10;

TextLinkButton *control(const QString &title, const QString &name, QWidget *parent) {
    auto *button = new TextLinkButton(title, systemFont(kCalloutSize),
                                      [](Appearance appearance) {
                                          return AppThemeManager::shared().tokens().accent.resolved(appearance);
                                      },
                                      QMargins(0, 2, 0, 2), parent);
    // The file's name is added because buttons on several cards would otherwise be announced
    // alike; Save for a.txt becomes "Save a.txt".
    button->setAccessibleName(title + u' ' + name);
    return button;
}

} // namespace

AttachmentCard::AttachmentCard(MessageAttachment attachment, AttachmentPreviewController &controller, Action onSave,
                               Action onOpen, QWidget *parent)
    : QWidget(parent), m_attachment(std::move(attachment)), m_controller(&controller), m_onSave(std::move(onSave)),
      m_onOpen(std::move(onOpen)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The tile keeps to its own width at the leading edge of whatever room the row gives.
    m_tile = new QWidget(this);
    m_tile->setMaximumWidth(kMaximumWidth);
    auto *frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_tile, 1);
    frame->addStretch(0);
    auto *column = new QVBoxLayout(m_tile);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(8);

    // Without a thumbnail the view pointer stays null, which showThumbnailState() checks for, and
    // an icon takes its place beside the name.
    const bool thumbnail = AttachmentPreviewController::isThumbnailAttachment(m_attachment);
    if (thumbnail) {
        m_thumbnailView = new AttachmentThumbnail(m_attachment.name, m_tile);
        connect(m_thumbnailView, &AttachmentThumbnail::clicked, this, &AttachmentCard::openPreview);
        connect(m_thumbnailView, &AttachmentThumbnail::retryRequested, this, &AttachmentCard::retryThumbnail);
        column->addWidget(m_thumbnailView);
    }

    auto *title = new QHBoxLayout;
    title->setSpacing(10);
    if (!thumbnail) {
        m_iconSymbol = isDrive() ? QStringLiteral("externaldrive.fill") : QStringLiteral("doc.fill");
        auto *icon = new ThemedSymbol(m_iconSymbol, kIconSize, [](Appearance appearance) {
            return hierarchicalColor(Hierarchy::secondary, appearance);
        }, m_tile);
        icon->setAccessibleName(QString());
        // A 22 wide icon in a 30 wide frame gets (30 - 22) / 2 = 4 of extra space on each side.
        title->addSpacing((kIconFrame - kIconSize) / 2);
        title->addWidget(icon, 0, Qt::AlignVCenter);
        title->addSpacing((kIconFrame - kIconSize) / 2);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_name = new LineLimitedLabel(m_attachment.name, 2, m_tile);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_type = new LineLimitedLabel(m_attachment.contentType, 1, m_tile);
    m_type->setFont(systemFont(kCaptionSize));
    texts->addWidget(m_name);
    texts->addWidget(m_type);
    title->addLayout(texts, 1);
    title->addSpacing(4);
    column->addLayout(title);

    auto *controls = new QHBoxLayout;
    controls->setSpacing(12);
    if (!isDrive()) {
        m_preview = control(QStringLiteral("Preview"), m_attachment.name, m_tile);
        m_save = control(QStringLiteral("Save"), m_attachment.name, m_tile);
        connect(m_preview, &QAbstractButton::clicked, this, &AttachmentCard::openPreview);
        connect(m_save, &QAbstractButton::clicked, this, [this] {
            if (m_onSave)
                m_onSave(m_attachment);
        });
        controls->addWidget(m_preview);
        controls->addWidget(m_save);
    }
    m_open = control(QStringLiteral("Open"), m_attachment.name, m_tile);
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        if (m_onOpen)
            m_onOpen(m_attachment);
    });
    controls->addWidget(m_open);
    controls->addStretch(1);
    column->addLayout(controls);

    // A hidden card may ignore the signal: the generation is part of the identity, so the next
    // showEvent() sees the difference and loads then.
    connect(&controller, &AttachmentPreviewController::cacheGenerationChanged, this, [this] {
        if (isVisible())
            followThumbnail();
    });
}

QString AttachmentCard::thumbnailIdentity() const {
    const qint64 generation = m_controller ? m_controller->cacheGeneration() : 0;
    // Attachment "a1" at generation 2 and attempt 0 gives "a1|2|0". A change in any of the three
    // parts makes a new string and so a new request.
    return m_attachment.id + u'|' + QString::number(generation) + u'|' + QString::number(m_thumbnailAttempt);
}

void AttachmentCard::openPreview() {
    if (isDrive() || !m_controller)
        return;
    LocalInteractionStats::shared().recordCount(QStringLiteral("attachment_preview"));
    // The old preview is closed before the new item is set, so the close cannot hit the new one.
    // The fresh id makes a second opening of the same attachment a different item, which is how
    // the host and the sheet tell openings apart. The loading state is in place before the
    // controller is asked to prepare the preview.
    m_controller->closePreview();
    m_controller->setCurrentPreview(AttachmentPreviewItem{QUuid::createUuid(), m_attachment, std::nullopt});
    m_controller->setPreviewState(AttachmentPreviewState::loading());
    m_controller->preview(m_attachment);
}

void AttachmentCard::retryThumbnail() {
    // The higher attempt changes the identity; without it followThumbnail() would take the failed
    // request for the wanted one and return. A hidden card keeps the new number and loads when it
    // is next shown.
    ++m_thumbnailAttempt;
    if (isVisible())
        followThumbnail();
}

void AttachmentCard::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    followThumbnail();
}

void AttachmentCard::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // A card out of sight wants nothing; it asks again when it shows.
    if (!m_thumbnailTask.isFinished()) {
        m_thumbnailTask = TaskHandle();
        // If the identity stayed, the next showEvent() would find it unchanged and never replace
        // the request dropped here. A finished request keeps its identity, so hiding and showing
        // the card does not load the picture again.
        m_requestedIdentity.clear();
    }
}

void AttachmentCard::followThumbnail() {
    const QString identity = thumbnailIdentity();
    if (identity == m_requestedIdentity)
        return;
    m_requestedIdentity = identity;
    m_thumbnailTask = TaskHandle::start([card = QPointer(this)](CancelToken token) { return loadThumbnail(card, token); });
}

// Static, with a guarded pointer in place of `this`, because the card can be destroyed while the
// coroutine is suspended. After the await nothing of the card may be touched before the check
// below.
QCoro::Task<void> AttachmentCard::loadThumbnail(QPointer<AttachmentCard> card, CancelToken token) {
    card->m_thumbnail.reset();
    card->m_thumbnailFailed = false;
    if (!AttachmentPreviewController::isThumbnailAttachment(card->m_attachment)) {
        card->m_thumbnailLoading = false;
        card->showThumbnailState();
        co_return;
    }
    card->m_thumbnailLoading = true;
    card->showThumbnailState();
    PreviewImagePointer image;
    if (const QPointer<AttachmentPreviewController> controller = card->m_controller)
        image = co_await controller->thumbnail(card->m_attachment, token);
    // A cancelled request leaves the fields alone, since a newer request may already have set
    // them.
    if (token.isCancelled() || !card)
        co_return;
    card->m_thumbnail = image;
    card->m_thumbnailLoading = false;
    // No image means failure, whether the load gave none or the controller was already gone.
    card->m_thumbnailFailed = !image;
    card->showThumbnailState();
}

void AttachmentCard::showThumbnailState() {
    if (m_thumbnailView)
        m_thumbnailView->setThumbnail(m_thumbnail, m_thumbnailLoading, m_thumbnailFailed);
}

int AttachmentCard::heightForWidth(int width) const {
    // The total height counts the layout's margins as well as its contents.
    return layout()->totalHeightForWidth(width);
}

void AttachmentCard::paintEvent(QPaintEvent *) {
    const Appearance appearance = appearanceOf(this);
    // Children paint after the card, so the colour set here reaches the type's label this pass.
    const QColor secondary = hierarchicalColor(Hierarchy::secondary, appearance);
    // The palette is set only when the colour differs, because setting it asks for another repaint
    // and would otherwise do so on every pass.
    if (m_type->palette().color(QPalette::WindowText) != secondary) {
        QPalette palette = m_type->palette();
        palette.setColor(QPalette::WindowText, secondary);
        m_type->setPalette(palette);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = hierarchicalColor(Hierarchy::quaternary, appearance);
    // Scaling the alpha keeps the colour's own transparency in play: 0.2 becomes 0.07.
    fill.setAlphaF(fill.alphaF() * 0.35f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Only the tile's area is filled, so the rest of a wide row stays bare.
    painter.drawRoundedRect(QRectF(m_tile->geometry()), kCornerRadius, kCornerRadius);
}

} // namespace orvane
