/*
 * Shows one opened attachment in a dialog whose content area is a stack of pages. Every change of
 * the controller's current item or state runs follow(), which reads both anew and picks the page,
 * so the order in which the two signals arrive does not matter. The four message pages live as
 * long as the sheet, while the file view is made when a file is ready and destroyed when that file
 * is left. Every way of closing passes through done(), which uses the id taken at construction to
 * decide whether the controller's preview is still this sheet's to close.
 */
#include "App/Attachments/AttachmentPreviewSheet.h"

#include "App/AppModel/Attachments/AttachmentPreviewController.h"
#include "App/Attachments/PreviewWidget.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/ActivityIndicator.h"
#include "App/Widgets/QuietEmptyState.h"
#include "App/Widgets/SeparatorLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kHeaderPadding = 12;

// The stretches above and below keep the spinner and its label centred however tall the page gets.
QWidget *loadingPage(QWidget *parent) {
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(new ActivityIndicator(20, page), 0, Qt::AlignHCenter);
    auto *label = new QLabel(QStringLiteral("Preparing preview…"), page);
    label->setFont(systemFont(12));
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

} // namespace

AttachmentPreviewSheet::AttachmentPreviewSheet(AttachmentPreviewController &controller, Action onSave, Action onOpen,
                                               QWidget *parent)
    : QDialog(parent), m_controller(&controller), m_onSave(std::move(onSave)), m_onOpen(std::move(onOpen)) {
    // Taken once and not refreshed by follow(), so it goes on naming the opening this sheet was
    // made for after the controller has moved on to another.
    if (const auto &item = controller.currentPreview())
        m_itemID = item->id;
    setWindowTitle(QStringLiteral("Preview"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(kHeaderPadding, kHeaderPadding, kHeaderPadding, kHeaderPadding);
    m_title = new QLabel(this);
    // A file name holding something like "<b>" is shown as written and not read as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(systemFont(13, QFont::DemiBold));
    // The explicit minimum and the Ignored policy keep the text's length out of the layout, so a
    // long file name is cut off and does not widen the dialog.
    m_title->setMinimumWidth(1);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_open = new QPushButton(QStringLiteral("Open"), this);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then press
    // one of them.
    for (QPushButton *button : {m_save, m_open, m_done})
        button->setAutoDefault(false);
    header->addWidget(m_title, 1);
    header->addWidget(m_save);
    header->addWidget(m_open);
    header->addWidget(m_done);
    column->addLayout(header);
    column->addWidget(new SeparatorLine(this));

    m_content = new QStackedWidget(this);
    m_content->setMinimumSize(kMinimumContentWidth, kMinimumContentHeight);
    m_noPreview = new QuietEmptyState(QStringLiteral("doc"), QStringLiteral("No Preview"), QString(), m_content);
    m_loading = loadingPage(m_content);
    m_failure = new QWidget(m_content);
    auto *failure = new QVBoxLayout(m_failure);
    m_failureText = new QuietEmptyState(QStringLiteral("exclamationmark.triangle"),
                                        QStringLiteral("Preview Unavailable"), QString(), m_failure);
    m_failureText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_retry = new QPushButton(QStringLiteral("Retry"), m_failure);
    m_retry->setAutoDefault(false);
    failure->addStretch(1);
    failure->addWidget(m_failureText);
    failure->addWidget(m_retry, 0, Qt::AlignHCenter);
    failure->addStretch(1);
    m_unavailable = new QuietEmptyState(QStringLiteral("exclamationmark.triangle"),
                                        QStringLiteral("Preview Unavailable"), QString(), m_content);
    // The file view is not among these pages; follow() adds it once there is a file to show.
    for (QWidget *page : {static_cast<QWidget *>(m_noPreview), m_loading, m_failure,
                          static_cast<QWidget *>(m_unavailable)})
        m_content->addWidget(page);
    column->addWidget(m_content, 1);

    // Save and Open take the attachment shown when they are pressed; neither closes the sheet.
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_controller && m_controller->currentPreview() && m_onSave)
            m_onSave(m_controller->currentPreview()->attachment);
    });
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_controller && m_controller->currentPreview() && m_onOpen)
            m_onOpen(m_controller->currentPreview()->attachment);
    });
    connect(m_done, &QPushButton::clicked, this, &AttachmentPreviewSheet::reject);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_controller)
            m_controller->retryPreview();
    });
    connect(&controller, &AttachmentPreviewController::currentPreviewChanged, this, &AttachmentPreviewSheet::follow);
    connect(&controller, &AttachmentPreviewController::previewStateChanged, this, &AttachmentPreviewSheet::follow);
    // The controller's item and state may have been set before the connections above were made, so
    // the first look is taken by hand.
    follow();
}

QWidget &AttachmentPreviewSheet::contentArea() const {
    return *m_content;
}

QString AttachmentPreviewSheet::shownTitle() const {
    QWidget *page = m_content->currentWidget();
    if (page == m_loading)
        return QStringLiteral("Preparing preview…");
    // The failure page is a plain widget around the text and Retry, so the cast below would not
    // match it. The text inside is asked for its title. A file view matches nothing here and gives
    // an empty string.
    if (page == m_failure)
        return m_failureText->title();
    if (const auto *state = qobject_cast<QuietEmptyState *>(page))
        return state->title();
    return QString();
}

// However the sheet goes (Done and Escape among the ways), the preview it showed is closed: only
// that one, since a newer opening may already be the current preview. Closing it makes the host
// dismiss the sheet once more, which finds it gone.
void AttachmentPreviewSheet::done(int result) {
    if (m_closed)
        return;
    // Set before closePreview(), because the host answers that change by calling done() again
    // while this call is still running. Set any later, the second call would pass the check above
    // and finish the dialog twice.
    m_closed = true;
    if (m_controller && m_itemID && m_controller->currentPreview() && m_controller->currentPreview()->id == *m_itemID)
        m_controller->closePreview();
    // The base class emits finished(), on which the host schedules the sheet's deletion and gives
    // the focus back.
    QDialog::done(result);
}

void AttachmentPreviewSheet::follow() {
    if (!m_controller)
        return;
    const std::optional<AttachmentPreviewItem> &item = m_controller->currentPreview();
    const AttachmentPreviewState &state = m_controller->previewState();
    m_title->setText(item ? item->attachment.name : QStringLiteral("Attachment"));
    m_save->setVisible(item.has_value());
    m_open->setVisible(item.has_value());

    // The ready state alone is not enough: without an item that has a file URL the switch below
    // ends on the unavailable page.
    const bool showsFile = state.kind == AttachmentPreviewState::Kind::ready && item && item->fileURL;
    const QString file = showsFile ? item->fileURL->toLocalFile() : QString();
    // `file` is empty when no file is to be shown, so a view of a named file then goes too. If the
    // path is the same the view stays, and a repeated signal does not load the file again.
    if (m_fileView && m_fileViewPath != file) {
        // Leaving the file lets go of it before the controller deletes it.
        delete m_fileView;
        // Deleting the widget also takes it out of the stack. The pointer must be null before the
        // next test, which makes a new view only when there is none.
        m_fileView = nullptr;
        m_fileViewPath.clear();
    }
    if (showsFile) {
        if (!m_fileView) {
            m_fileView = new PreviewWidget(file, item->attachment.name, item->attachment.contentType, m_content);
            m_fileViewPath = file;
            m_content->addWidget(m_fileView);
        }
        m_content->setCurrentWidget(m_fileView);
        return;
    }
    switch (state.kind) {
    case AttachmentPreviewState::Kind::idle:
        m_content->setCurrentWidget(m_noPreview);
        break;
    case AttachmentPreviewState::Kind::loading:
        m_content->setCurrentWidget(m_loading);
        break;
    case AttachmentPreviewState::Kind::failed:
        m_failureText->setContent(QStringLiteral("exclamationmark.triangle"), QStringLiteral("Preview Unavailable"),
                                  state.message);
        m_content->setCurrentWidget(m_failure);
        break;
    // Reached only when the state is ready but the item or its file URL is absent, since a file
    // that can be shown has returned above.
    case AttachmentPreviewState::Kind::ready:
        m_content->setCurrentWidget(m_unavailable);
        break;
    }
}

} // namespace orvane
