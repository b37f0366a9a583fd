/*
 * Builds and paints the bar in which a message is written, and connects its editor, suggestions,
 * attachment card and buttons to the AppModel. State flows one way: a model signal calls
 * refresh(), which packs the current state into a NativeComposer value, hands it to the
 * coordinator and updates the other widgets. User actions go back to the model through the
 * callbacks in that value or through the buttons' connections. Painting draws the card behind the
 * child widgets and renews their colours when the theme has changed. File drops around the editor
 * are taken here.
 */
#include "App/Composer/ComposerView.h"

#include "App/AppModel/AppModel.h"
#include "App/Composer/AboveComposer.h"
#include "App/Composer/ComposerControlHover.h"
#include "App/Composer/ComposerHelpView.h"
#include "App/Composer/ComposerSuggestionList.h"
#include "App/Composer/ComposerSuggestions.h"
#include "App/Composer/ComposerSymbolButton.h"
#include "App/Composer/ComposerTextView.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/SystemColors.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/Symbol.h"
#include "App/Widgets/OwnerActivation.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kPaddingSide = 16;
constexpr int kPaddingTop = 7;
constexpr int kPaddingBottom = 12;
constexpr qreal kCornerRadius = 11;
constexpr int kSuggestionWidth = 350;

const QString kNewLineHint = QStringLiteral("Return to send \u00B7 Shift+Return for a new line");

QColor withOpacity(QColor colour, double opacity) {
    // Replaces the alpha instead of multiplying it, so a colour that is already translucent does
    // not become fainter than `opacity`.
    colour.setAlphaF(float(opacity));
    return colour;
}

QColor secondaryOf(const QWidget &widget) {
    return hierarchicalColor(Hierarchy::secondary, appearanceOf(&widget));
}

void setTextColour(QWidget &widget, const QColor &colour, QPalette::ColorRole role = QPalette::WindowText) {
    QPalette palette = widget.palette();
    palette.setColor(role, colour);
    widget.setPalette(palette);
}

QLabel *plainLabel(const QFont &font, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

} // namespace

ComposerView::ComposerView(AppModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_suggestions(new ComposerSuggestions(this)) {
    // The model is held by reference here and in m_model, so it must outlive the bar.
    m_suggestions->offersCommand = [&model](ComposerCommand command) { return model.offersCommand(command); };
    setAcceptDrops(true);
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(0);
    stack->setContentsMargins(kPaddingSide, kPaddingTop, kPaddingSide, kPaddingBottom);

    m_notice = new QWidget(this);
    auto *notice = new QHBoxLayout(m_notice);
    notice->setSpacing(8);
    notice->setContentsMargins(12, 12, 12, 12);
    m_noticeIcon = new QLabel(m_notice);
    m_noticeText = plainLabel(systemFont(10), m_notice);
    m_noticeText->setText(
        QStringLiteral("This thread was deleted, so replies can't be sent. Your draft stays here."));
    m_noticeText->setWordWrap(true);
    m_closeThread = new QPushButton(QStringLiteral("Close thread"), m_notice);
    m_closeThread->setFont(systemFont(10));
    m_closeThread->setFocusPolicy(Qt::NoFocus);
    notice->addWidget(m_noticeIcon);
    notice->addWidget(m_noticeText, 1);
    notice->addWidget(m_closeThread);
    connect(m_closeThread, &QPushButton::clicked, this, [this] { m_model.startClosingThread(); });
    stack->addWidget(m_notice);

    m_card = new QWidget(this);
    auto *card = new QHBoxLayout(m_card);
    card->setSpacing(8);
    card->setContentsMargins(12, 12, 12, 12);
    m_cardIcon = new QLabel(m_card);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    m_fileName = plainLabel(systemFont(10, QFont::Medium), m_card);
    m_fileNote = plainLabel(systemFont(9), m_card);
    m_fileNote->setText(QStringLiteral("Ready to attach \u00B7 uploads when you send"));
    names->addWidget(m_fileName);
    names->addWidget(m_fileNote);
    // The braces fill Look in order: symbol, symbol size, side, weight, foreground, background and
    // corner radius. The empty background means no fill.
    m_removeFile = new ComposerSymbolButton(
        {QStringLiteral("xmark.circle.fill"), 14, 20, QFont::Normal, secondaryOf, {}, 0},
        QStringLiteral("Remove attachment"), m_card);
    connect(m_removeFile, &QAbstractButton::clicked, this, [this] { m_model.setStagedFile(std::nullopt); });
    card->addWidget(m_cardIcon);
    card->addLayout(names, 1);
    card->addWidget(m_removeFile);
    stack->addWidget(m_card);

    // composer() runs here before m_coordinator is assigned, so it must not use editor(), which
    // goes through the coordinator. It does read m_suggestions, which therefore has to exist
    // already.
    m_coordinator = new NativeComposer::Coordinator(composer(), this);
    stack->addWidget(&editor());

    auto *controls = new QHBoxLayout;
    controls->setSpacing(12);
    controls->setContentsMargins(13, 0, 13, 8);
    m_attach = new ComposerSymbolButton({QStringLiteral("plus"), 16, 24, QFont::Normal, secondaryOf, {}, 0},
                                        QStringLiteral("Attach a file (Ctrl+U)"), this);
    m_attach->setAccessibleName(QStringLiteral("Attach a file"));
    ComposerControlHover::attach(*m_attach);
    connect(m_attach, &QAbstractButton::clicked, this, [this] { m_model.chooseAttachment(); });
    m_mention = new ComposerSymbolButton({QStringLiteral("at"), 16, 24, QFont::Normal, secondaryOf, {}, 0},
                                         QStringLiteral("Mention someone or @all"), this);
    m_mention->setAccessibleName(QStringLiteral("Mention a member"));
    ComposerControlHover::attach(*m_mention);
    connect(m_mention, &QAbstractButton::clicked, this, [this] { m_suggestions->beginMention(); });
    m_hint = plainLabel(systemFont(9), this);
    m_sending = new QProgressBar(this);
    // Equal minimum and maximum of 0 turn the bar into a busy indicator without a percentage.
    m_sending->setRange(0, 0);
    m_sending->setTextVisible(false);
    m_sending->setFixedSize(32, 6);
    m_sending->setToolTip(QStringLiteral("Sending in the background \u00B7 you can keep writing"));
    // Both colour functions ask canSend() while the button paints, so a change shows only after a
    // repaint; refresh() requests one.
    const auto sendForeground = [this](const QWidget &button) {
        return m_model.canSend() ? AppThemeManager::shared().tokens().onAccent.resolved(&button) : secondaryOf(button);
    };
    const auto sendBackground = [this](const QWidget &button) {
        return m_model.canSend() ? AppThemeManager::shared().tokens().accent.resolved(&button)
                                 : withOpacity(secondaryOf(button), 0.12);
    };
    m_send = new ComposerSymbolButton(
        {QStringLiteral("arrow.up"), 12, 27, QFont::DemiBold, sendForeground, sendBackground, 8},
        QStringLiteral("Send message"), this);
    connect(m_send, &QAbstractButton::clicked, this, &ComposerView::send);
    controls->addWidget(m_attach);
    controls->addWidget(m_mention);
    controls->addWidget(m_hint);
    controls->addStretch(1);
    controls->addWidget(m_sending);
    controls->addWidget(m_send);
    stack->addLayout(controls);

    m_suggestionList = new ComposerSuggestionList(*m_suggestions, this);
    m_above = new AboveComposer(*m_suggestionList, *this, [this] { return cardRect(); },
                                kSuggestionWidth);
    connect(m_suggestions, &ComposerSuggestions::contextChanged, this, &ComposerView::showSuggestions);
    connect(m_suggestions, &ComposerSuggestions::itemsChanged, this, &ComposerView::showSuggestions);

    // refresh() and the methods it calls read the model afresh each time, so state they come to
    // depend on needs its change signal in this list, or the bar goes on showing the old value.
    for (auto signal : {&AppModel::draftTextChanged, &AppModel::stagedFileChanged, &AppModel::threadChanged,
                        &AppModel::conversationsChanged, &AppModel::selectedIDChanged, &AppModel::accountChanged,
                        &AppModel::membersChanged, &AppModel::sendOnReturnChanged, &AppModel::textScaleChanged,
                        &AppModel::focusComposerChanged, &AppModel::paletteChanged, &AppModel::meetingSheetChanged,
                        &AppModel::newDMSheetChanged, &AppModel::composerHelpChanged,
                        &AppModel::searchVisibleChanged, &AppModel::joinSheetChanged, &AppModel::inFlightSendsChanged,
                        &AppModel::signingOutChanged})
        connect(&model, signal, this, &ComposerView::refresh);
    // Slots run in the order they were connected, so refresh() has already passed on the new
    // canFocus when the help sheet opens or closes.
    connect(&model, &AppModel::composerHelpChanged, this, &ComposerView::showHelp);
    // Signals report changes only, so the state the model already has is applied once by hand.
    refresh();
    showHelp();
}

ComposerView::~ComposerView() {
    // Deleted before the base class destroys the children, while m_suggestions, which the list was
    // built on, still exists.
    delete m_suggestionList.data();
}

ComposerTextView &ComposerView::editor() const {
    return m_coordinator->view();
}


QRect ComposerView::cardRect() const {
    // Uses the same paddings as the layout's margins, so the child widgets lie on the card. A bar
    // of 400 by 150 gives a card at (16, 7) that is 368 wide and 131 high.
    return rect().adjusted(kPaddingSide, kPaddingTop, -kPaddingSide, -kPaddingBottom);
}

NativeComposer ComposerView::composer() {
    const AppModel &model = m_model;
    const Conversation *selected = model.selectedConversation();
    // The callbacks may be held by other objects, so they capture a guarded pointer: once the bar
    // is gone they do nothing, or return an empty string or false.
    const QPointer<ComposerView> bar(this);
    NativeComposer value;
    value.text = [bar] { return bar ? bar->m_model.draftText() : QString(); };
    value.setText = [bar](QString text) {
        if (bar)
            bar->m_model.setDraftText(std::move(text));
    };
    value.focusID = model.focusComposer();
    // An open sheet, palette or search takes the keyboard, so the editor must refuse focus for as
    // long as one of them is up.
    value.canFocus = !(model.palette() || model.meetingSheet() || model.newDMSheet() || model.composerHelp() ||
                       model.searchVisible() || model.joinSheet());
    // With a file staged, plain Return sends whatever the user's setting says. hintText() tests
    // the same two conditions and has to stay in step.
    value.sendOnReturn = model.sendOnReturn() || model.stagedFile().has_value();
    value.textScale = model.textScale();
    value.suggestions = m_suggestions;
    value.members = model.members();
    // There is no mention of everyone in a direct conversation, nor while no conversation is
    // selected.
    value.allowsAll = selected && selected->kind != Conversation::Kind::direct;
    // Identifies where the draft belongs. Account "a" and conversation "c" give "a/c/", and with
    // thread "t" open "a/c/t"; the separators stay when a part is empty, so a conversation and its
    // thread differ.
    value.scope = (model.account() ? model.account()->id : QString()) + u'/' + model.selectedID().value_or(QString()) +
                  u'/' + (model.thread() ? model.thread()->id : QString());
    // The editor calls onSend only when no composition is open, so unlike send() this has nothing
    // to finish first.
    value.onSend = [bar] {
        if (bar)
            bar->m_model.startSending();
    };
    value.onFile = [bar](QUrl url) {
        if (bar)
            bar->m_model.stageAttachments({url});
    };
    value.onFiles = [bar](QList<QUrl> urls) { return bar && bar->m_model.stageAttachments(urls); };
    value.onFileDrag = [bar](bool over) {
        if (bar)
            bar->setFileDropTargeted(over);
    };
    value.onEscape = [bar] { return bar && bar->m_model.handleEscape(); };
    value.onEditLast = [bar] { return bar && bar->editLast(); };
    return value;
}

QString ComposerView::placeholderText() const {
    if (!m_model.draftText().isEmpty())
        return {};
    // A staged file takes precedence over an open thread, so a file added to a reply asks for a
    // caption.
    if (m_model.stagedFile())
        return QStringLiteral("Add a caption\u2026");
    if (m_model.thread())
        return QStringLiteral("Reply in thread");
    const Conversation *selected = m_model.selectedConversation();
    return QStringLiteral("Message %1").arg(selected ? selected->title : QStringLiteral("conversation"));
}

QString ComposerView::hintText() const {
    if (m_model.sendOnReturn() || m_model.stagedFile())
        return kNewLineHint;
    if (m_model.thread())
        return QStringLiteral("Replying in this thread");
    return QStringLiteral("Ctrl+Return to send");
}

void ComposerView::refresh() {
    m_coordinator->update(composer());
    const std::optional<ChatMessage> &thread = m_model.thread();
    // The notice depends on the open thread's own message being deleted; the editor stays visible
    // below it, so the draft can still be read.
    m_notice->setVisible(thread && thread->isDeleted);
    const std::optional<QUrl> &file = m_model.stagedFile();
    m_card->setVisible(file.has_value());
    if (file)
        m_fileName->setText(file->fileName());
    editor().setPlaceholderText(placeholderText());
    const double scale = m_model.textScale();
    // The height limits follow the text scale: at 1.5 the editor is between 81 and 126 pixels
    // high.
    editor().setMinimumHeight(int(std::lround(54 * scale)));
    editor().setMaximumHeight(int(std::lround(84 * scale)));
    m_hint->setText(hintText());
    m_sending->setVisible(!m_model.inFlightSends().isEmpty());
    m_send->setEnabled(m_model.canSend());
    m_send->update();
}

void ComposerView::refreshColours() {
    const Appearance appearance = appearanceOf(this);
    const QColor secondary = hierarchicalColor(Hierarchy::secondary, appearance);
    const QColor tertiary = hierarchicalColor(Hierarchy::tertiary, appearance);
    const QColor orange = systemOrange().resolved(appearance);
    const QColor accent = AppThemeManager::shared().tokens().accent.resolved(appearance);
    const qreal ratio = devicePixelRatioF();
    m_noticeIcon->setPixmap(Symbol::pixmap(QStringLiteral("exclamationmark.circle"), 14, orange, ratio));
    m_cardIcon->setPixmap(Symbol::pixmap(QStringLiteral("doc"), 16, accent, ratio));
    setTextColour(*m_fileNote, secondary);
    setTextColour(*m_hint, tertiary);
    setTextColour(editor(), tertiary, QPalette::PlaceholderText);
}

void ComposerView::showSuggestions() {
    // The items may have changed along with the context, so the list's size hint is invalidated
    // before the popup is shown. Whether it is shown depends on the context alone, not on the
    // number of items.
    m_suggestionList->updateGeometry();
    m_above->setShown(m_suggestions->context().has_value());
    m_suggestionList->update();
}

void ComposerView::showHelp() {
    // Brings the sheet in line with the model in both directions, and does nothing when the two
    // already agree, so it may be called at any time.
    if (m_model.composerHelp() && !m_help) {
        m_help = new ComposerHelpView(m_model, window());
        connect(m_help, &QDialog::finished, this, [this] {
            // Forgotten at once, so that the next request opens a new sheet.
            if (ComposerHelpView *closed = m_help) {
                m_help = nullptr;
                // Deleted later, because the dialog is still emitting its finished signal.
                closed->deleteLater();
            }
            // Comes after m_help is cleared: if this signals a change, showHelp() runs again and
            // finds neither a request nor a sheet, so it does not reject a dialog that has just
            // finished.
            m_model.setComposerHelp(false);
        });
        activateOwnerWhenFinished(*m_help);
        m_help->open();
    } else if (!m_model.composerHelp() && m_help) {
        // Rejecting emits finished, so the handler above does the clean-up whether the user or the
        // model closes the sheet.
        m_help->reject();
    }
}

// The send button finishes an input method's composition first, so the text sent is the text
// shown, and nothing is committed later into the emptied composer.
void ComposerView::send() {
    editor().finishComposition();
    m_model.startSending();
}

bool ComposerView::editLast() {
    const std::optional<ChatMessage> &thread = m_model.thread();
    const QList<ChatMessage> &candidates = thread ? m_model.threadMessages() : m_model.messages();
    // Searches from the end of the list, so the match nearest the end wins.
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        // Outside a thread, replies in the list are passed over, while inside one they are
        // candidates. Messages that are someone else's, deleted or not confirmed are skipped in
        // both cases.
        if ((thread || !it->isThreadReply) && it->isOwn && !it->isDeleted &&
            it->delivery == ChatMessage::Delivery::confirmed) {
            // Copied because the model calls below could change the list that the iterator points
            // into.
            const ChatMessage message = *it;
            m_model.setEditingText(message.text);
            m_model.setEditCandidate(message);
            return true;
        }
    }
    // False lets the Up key go on to the editor as an ordinary cursor key.
    return false;
}

void ComposerView::setFileDropTargeted(bool targeted) {
    // The editor reports a file drag on every move, so only a real change may cause a repaint.
    if (m_fileDropTargeted == targeted)
        return;
    m_fileDropTargeted = targeted;
    update();
}

void ComposerView::paintEvent(QPaintEvent *) {
    const Appearance appearance = appearanceOf(this);
    const ThemeTokens &tokens = AppThemeManager::shared().tokens();
    // The labels and icons hold fixed colours, unlike the symbol buttons, so they are renewed when
    // the appearance or the tokens differ from the last paint. Both are stored first, so that the
    // repaints refreshColours() causes do not start it again.
    if (m_colourAppearance != appearance || m_colourTokens != tokens) {
        m_colourAppearance = appearance;
        m_colourTokens = tokens;
        refreshColours();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    QPainterPath shape;
    shape.addRoundedRect(card, kCornerRadius, kCornerRadius);
    painter.fillPath(shape, tokens.canvas.resolved(appearance));
    painter.save();
    // Clips the tints of the notice and the file card to the rounded corners; the restore below
    // lifts the clip before the border is drawn.
    painter.setClipPath(shape);
    if (m_notice->isVisible())
        painter.fillRect(m_notice->geometry(), withOpacity(systemOrange().resolved(appearance), 0.08));
    if (m_card->isVisible())
        painter.fillRect(m_card->geometry(), withOpacity(tokens.accent.resolved(appearance), 0.06));
    painter.restore();
    const qreal line = m_fileDropTargeted ? 2 : 1;
    const QColor border = m_fileDropTargeted ? tokens.accent.resolved(appearance)
                                             : withOpacity(hierarchicalColor(Hierarchy::primary, appearance), 0.13);
    painter.setPen(QPen(border, line));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = line / 2;
    painter.drawRoundedRect(card.adjusted(inset, inset, -inset, -inset), kCornerRadius - inset, kCornerRadius - inset);
}

void ComposerView::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_suggestions->dismiss();
}

// Drops on the editor are the editor's; the bar takes those around it.
void ComposerView::dragEnterEvent(QDragEnterEvent *event) {
    if (!event->mimeData()->hasUrls() || editor().geometry().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    setFileDropTargeted(true);
    event->acceptProposedAction();
}

void ComposerView::dragMoveEvent(QDragMoveEvent *event) {
    if (editor().geometry().contains(event->position().toPoint())) {
        event->ignore();
        return;
    }
    setFileDropTargeted(true);
    event->acceptProposedAction();
}

void ComposerView::dragLeaveEvent(QDragLeaveEvent *) {
    setFileDropTargeted(false);
}

// The file is staged on a later turn of the event loop, and only while the compose target is the
// one the drop was made on: a file never lands in a conversation or thread the user has left.
void ComposerView::dropEvent(QDropEvent *event) {
    setFileDropTargeted(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    // Exactly one is required, so an empty list is refused with the same message as several files.
    if (urls.size() != 1) {
        m_model.setIssue(QStringLiteral("Attach one file per message."));
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The URL and the target are copied, since the event is gone when this runs. If there is no
    // target at either moment nothing is staged, and with `this` as context the call is dropped if
    // the bar is destroyed first.
    QTimer::singleShot(0, this, [this, target = m_model.composeTarget(), url = urls.first()] {
        const std::optional<ComposeTarget> now = m_model.composeTarget();
        if (!target || !now || !(*now == *target))
            return;
        // A URL without a scheme, such as "photo.png", is relative and names no definite file, so
        // it is reported instead of staged.
        if (url.isValid() && !url.isRelative())
            m_model.stageAttachments({url});
        else
            m_model.setIssue(QStringLiteral("This file could not be attached. Try dropping it again."));
    });
}

} // namespace orvane
