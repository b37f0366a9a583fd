/*
 * Lays out the meeting sheet once, in the constructor, and from then on only updates what the
 * widgets show. Clicks call methods of the MeetingSheet held in m_sheet; its changed signal runs
 * refresh(), which copies its state into the widgets, so no click handler updates a widget by
 * hand. Its dismissRequested signal closes the view through the same dismiss() as the close
 * button. Escape is handled outside that loop, by an event filter on the window the sheet is shown
 * in.
 */
#include "App/Meetings/MeetingSheetView.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Meetings/MeetingSheet.h"
#include "App/Composer/ComposerSymbolButton.h"
#include "App/Meetings/AccentButton.h"
#include "App/Meetings/TintedPanel.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Asks the theme for the colour at each call and keeps no copy. The header symbol is given the
// function itself, and the card's tint calls it with the appearance it receives.
QColor accent(Appearance appearance) {
    return AppThemeManager::shared().tokens().accent.resolved(appearance);
}

// Auto-default is turned off because push buttons inside a QDialog have it on, and Return could
// then press one of them.
QPushButton *plainButton(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

} // namespace

MeetingSheetView::MeetingSheetView(AppModel &model, Clock &clock, UrlOpener &urlOpener, Pasteboard &pasteboard,
                                   QWidget *parent)
    : SheetView(kWidth, 20, QStringLiteral("Meeting actions"), parent), m_model(model),
      m_sheet(std::make_shared<MeetingSheet>(model, clock, urlOpener, pasteboard)) {
    auto *header = new QHBoxLayout;
    header->addWidget(new ThemedSymbol(QStringLiteral("video"), 25, &accent, this));
    header->addStretch(1);
    ComposerSymbolButton::Look closeLook;
    closeLook.symbol = QStringLiteral("xmark");
    closeLook.symbolSize = 13;
    closeLook.side = 24;
    // Takes the appearance from the button it is handed, so the cross follows that widget instead
    // of a value captured at construction.
    closeLook.foreground = [](const QWidget &button) {
        return hierarchicalColor(Hierarchy::secondary, appearanceOf(&button));
    };
    m_close = new ComposerSymbolButton(std::move(closeLook), QStringLiteral("Close"), this);
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QAbstractButton::clicked, this, &SheetView::dismiss);
    header->addWidget(m_close);
    column().addLayout(header);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(8);
    titles->addWidget(titleLabel(QStringLiteral("Make room for a conversation.")));
    titles->addWidget(secondaryLabel(QStringLiteral("Create a Google Meet link. Calls open in your browser, where you "
                                                    "choose your account, camera, and microphone."),
                                     kCalloutSize));
    column().addLayout(titles);

    m_card = new TintedPanel(
        [](Appearance appearance) {
            // Sets the alpha outright to 0.07, whatever opacity the accent has. The share row's
            // tint further down scales the alpha it gets instead.
            QColor tint = accent(appearance);
            tint.setAlphaF(0.07f);
            return tint;
        },
        10, this);
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(16, 16, 16, 16);
    card->setSpacing(10);
    m_linkTitle = accentLabel(kCaptionSize, QFont::Medium);
    m_linkTitle->setParent(m_card);
    card->addWidget(m_linkTitle);
    m_linkText = new ThemedLabel([](Appearance appearance) { return hierarchicalColor(Hierarchy::primary, appearance); },
                                 {}, m_card);
    m_linkText->setFont(monospacedSystemFont(kCalloutSize));
    // Lets the link be selected and copied by hand, besides the button below.
    m_linkText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_linkText->setWordWrap(true);
    card->addWidget(m_linkText);
    auto *cardButtons = new QHBoxLayout;
    m_copy = plainButton(QStringLiteral("Copy link"), m_card);
    m_open = plainButton(QStringLiteral("Open in Meet"), m_card);
    // The link is read at the click and not captured here, since there may be none yet when the
    // sheet is built. The check matters because an empty optional must not be dereferenced.
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (m_sheet->link())
            m_sheet->copyLink(*m_sheet->link());
    });
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_sheet->link())
            m_sheet->openInBrowser(m_sheet->link()->uri);
    });
    cardButtons->addWidget(m_copy);
    cardButtons->addWidget(m_open);
    cardButtons->addStretch(1);
    card->addLayout(cardButtons);
    m_card->hide();
    column().addWidget(m_card);

    auto *choices = new QVBoxLayout;
    choices->setSpacing(6);
    choices->addWidget(new ThemedLabel(
        [](Appearance appearance) { return hierarchicalColor(Hierarchy::primary, appearance); },
        QStringLiteral("What would you like to do?"), this));
    m_intents = new QButtonGroup(this);
    // The loop below indexes this array with the intent's own value, so the labels must stand in
    // the order of the enumerators. An intent added inside the loop's range needs a label here, or
    // the loop reads past the end.
    const QString labels[] = {QStringLiteral("Create a link only"), QStringLiteral("Create and share"),
                              QStringLiteral("Create, share and open")};
    for (int intent = MeetingSheet::createOnly; intent <= MeetingSheet::createShareAndOpen; ++intent) {
        auto *choice = new QRadioButton(labels[intent], this);
        // The intent doubles as the button's id: idClicked hands it straight to setIntent(), and
        // refresh() and intentButton() find the button by it.
        m_intents->addButton(choice, intent);
        // As wide as its label: a radio button answers only clicks on its mark and label.
        choices->addWidget(choice, 0, Qt::AlignLeft);
    }
    // idClicked reports clicks, not setChecked(), so the check mark set by refresh() does not come
    // back here as a new choice.
    connect(m_intents, &QButtonGroup::idClicked, this, [this](int intent) { m_sheet->setIntent(intent); });
    column().addLayout(choices);

    m_share = new TintedPanel(
        [](Appearance appearance) {
            // Scales the colour's own alpha instead of replacing it: an alpha of 0.5 would come
            // out as 0.2.
            QColor tint = hierarchicalColor(Hierarchy::quaternary, appearance);
            tint.setAlphaF(tint.alphaF() * 0.4f);
            return tint;
        },
        8, this);
    auto *shareRow = new QHBoxLayout(m_share);
    shareRow->setContentsMargins(12, 12, 12, 12);
    shareRow->setSpacing(6);
    shareRow->addWidget(new ThemedSymbol(QStringLiteral("bubble.left"), int(kCalloutSize) + 2,
                                         [](Appearance appearance) {
                                             return hierarchicalColor(Hierarchy::primary, appearance);
                                         },
                                         m_share));
    m_shareText = new ThemedLabel([](Appearance appearance) { return hierarchicalColor(Hierarchy::primary, appearance); },
                                  {}, m_share);
    m_shareText->setFont(systemFont(kCalloutSize));
    m_shareText->setWordWrap(true);
    shareRow->addWidget(m_shareText, 1);
    m_share->hide();
    column().addWidget(m_share);

    m_failure = warningLabel();
    column().addWidget(m_failure);
    m_completion = accentLabel(kCaptionSize);
    m_completion->hide();
    column().addWidget(m_completion);

    auto *actions = new QHBoxLayout;
    actions->addWidget(secondaryLabel(QStringLiteral("A link does not invite or ring anyone."), kCaption2Size), 1);
    m_working = progressIndicator();
    actions->addWidget(m_working);
    m_primary = new AccentButton(QString(), this);
    // Asks the sheet again at the click, because the button's enabled state is just a copy made by
    // the last refresh().
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (!m_sheet->isPrimaryDisabled())
            m_sheet->startSubmission();
    });
    actions->addWidget(m_primary);
    column().addLayout(actions);

    m_noTarget = secondaryLabel(
        QStringLiteral("Select a conversation before creating a link so it can be saved for recovery."), kCaptionSize);
    column().addWidget(m_noTarget);
    m_demo = secondaryLabel(
        QStringLiteral("Connect your Google account to create meetings. Demo mode has no external effects."),
        kCaptionSize);
    column().addWidget(m_demo);

    // Both signals are connected before start(), so that a change or a dismissal it reports is not
    // missed. The refresh() after it gives the widgets their first state even if start() reports
    // nothing, and it must come last because it touches widgets created throughout the
    // constructor.
    connect(m_sheet.get(), &MeetingSheet::changed, this, &MeetingSheetView::refresh);
    connect(m_sheet.get(), &MeetingSheet::dismissRequested, this, &SheetView::dismiss);
    m_sheet->start();
    refresh();
}

MeetingSheetView::~MeetingSheetView() {
    // Tells the sheet that its view is going. The object itself is shared, so it can outlive the
    // view when something else still holds it.
    m_sheet->close();
}

QWidget *MeetingSheetView::linkCard() const {
    return m_card;
}

// Gives null for a number that is no intent, as QButtonGroup does for an unknown id.
QAbstractButton *MeetingSheetView::intentButton(int intent) const {
    return m_intents->button(intent);
}

QWidget *MeetingSheetView::shareRow() const {
    return m_share;
}

void MeetingSheetView::showEvent(QShowEvent *event) {
    SheetView::showEvent(event);
    // The window is looked up at each show because a widget built without its final parent would
    // be its own window in the constructor. A repeated show in the same window leaves the filter
    // as it is.
    if (m_escapeWatched != window()) {
        m_escapeWatched = window();
        m_escapeWatched->installEventFilter(this);
    }
}

// A sheet that works keeps Escape from its window; the close button still closes it.
bool MeetingSheetView::eventFilter(QObject *watched, QEvent *event) {
    // The event type is tested before the cast, which is valid only for key events. Returning true
    // ends the key press here, before the window sees it; with no work running, Escape goes on as
    // usual.
    if (watched == m_escapeWatched && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_sheet->working())
        return true;
    return SheetView::eventFilter(watched, event);
}

// Writes every state-dependent widget from the sheet on each call instead of tracking what
// changed, so it can be called at any time and repeated without harm.
void MeetingSheetView::refresh() {
    const MeetingSheet &sheet = *m_sheet;
    const std::optional<MeetingLink> &link = sheet.link();
    m_card->setVisible(link.has_value());
    // Without a link the texts are left alone; the card was hidden just above, so an old link does
    // not show.
    if (link) {
        m_linkTitle->setText(sheet.linkSaved() ? QStringLiteral("Your meeting link is saved")
                                               : QStringLiteral("Keep this meeting link"));
        // The fully encoded form shows the link as plain ASCII that can be pasted elsewhere; a
        // space in it would read %20.
        m_linkText->setText(link->uri.toString(QUrl::FullyEncoded));
    }
    // The group is exclusive by default, so checking this button unchecks the other ones.
    m_intents->button(sheet.intent())->setChecked(true);
    // The choice is frozen while the sheet works, so it cannot be switched under a running
    // submission.
    for (QAbstractButton *choice : m_intents->buttons())
        choice->setEnabled(!sheet.working());
    m_share->setVisible(sheet.intent() != MeetingSheet::createOnly);
    m_shareText->setText(QStringLiteral("Share to ") + sheet.destination());
    showText(*m_failure, sheet.failure());
    showText(*m_completion, sheet.completion());
    m_working->setVisible(sheet.working());
    m_primary->setText(sheet.primaryTitle());
    m_primary->setEnabled(!sheet.isPrimaryDisabled());
    // The title may have changed length, so the layout has to ask for the button's size again.
    m_primary->updateGeometry();
    m_noTarget->setVisible(!sheet.capturedTarget());
    // This comes from the model and not from the sheet, so a change of it shows at the next
    // refresh(), which runs on the sheet's changed signal.
    m_demo->setVisible(m_model.isDemo());
}

} // namespace orvane
