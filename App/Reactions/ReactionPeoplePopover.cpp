/*
 * Shows who reacted to one message with one emoji, filling a scrolling list page by page.
 * loadIfRequestChanged compares the current Request with the last one started and hands a
 * differing one to loadPage, which awaits the model, passes the result to appendPeople and ends in
 * showState. "Show more" and "Try again" work by changing one field of that request, the cursor or
 * the retry number. showState derives what is visible from m_people, m_loading, m_error and
 * m_nextCursor, so it has to run after these change.
 */
#include "App/Reactions/ReactionPeoplePopover.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/AvatarView.h"
#include "App/Widgets/SeparatorLine.h"
#include "App/Widgets/TextLinkButton.h"
#include "App/Widgets/ThemedLabel.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kPadding = 13;
constexpr int kSpacing = 10;
// Added to the avatar size of 24 this gives 33, equal to kRowHeight in the header, so a change to
// either calls for the same change there.
constexpr int kRowSpacing = 9;
constexpr double kEmojiSize = 27;
constexpr double kAvatarSize = 24;
constexpr double kCaptionSize = 10;

QColor secondary(Appearance appearance) { return hierarchicalColor(Hierarchy::secondary, appearance); }
QColor accent(Appearance appearance) { return AppThemeManager::shared().tokens().accent.resolved(appearance); }

ThemedLabel *label(const QString &text, const QFont &font, ThemedLabel::Colour colour, QWidget *parent) {
    auto *made = new ThemedLabel(std::move(colour), text, parent);
    made->setFont(font);
    return made;
}

ThemedLabel *caption(const QString &text, QWidget *parent) {
    return label(text, systemFont(kCaptionSize), secondary, parent);
}

TextLinkButton *linkButton(const QString &text, QWidget *parent) {
    return new TextLinkButton(text, systemFont(kCaptionSize), accent, {}, parent);
}

} // namespace

ReactionPeoplePopover::ReactionPeoplePopover(AppModel &model, ChatMessage message, MessageReaction reaction,
                                             QWidget *parent)
    : QWidget(parent), m_model(&model), m_message(std::move(message)), m_reaction(std::move(reaction)) {
    setFixedWidth(kWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    const auto primary = [](Appearance appearance) { return hierarchicalColor(Hierarchy::primary, appearance); };
    header->addWidget(label(m_reaction.emoji, emojiFont(kEmojiSize), primary, this), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(QStringLiteral("Reactions"), systemFont(13, QFont::DemiBold), primary, this));
    titles->addWidget(label(countText(m_reaction.count), systemFont(11), secondary, this));
    header->addLayout(titles);
    header->addStretch(1);
    stack->addLayout(header);
    stack->addWidget(new SeparatorLine(this));

    m_list = new QScrollArea(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setWidgetResizable(true);
    auto *rows = new QWidget(m_list);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(kRowSpacing);
    // The stretch stays the last item: it takes up spare height below the rows, and loadPage and
    // appendPeople count on it when they remove and insert rows.
    m_rows->addStretch(1);
    m_list->setWidget(rows);
    // The popover's surface shows through; the scroll area would fill both with the window colour.
    m_list->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns this flag on for the widget it is given, so it has to be
    // cleared after that call.
    rows->setAutoFillBackground(false);
    stack->addWidget(m_list);

    m_loadingRow = new QWidget(this);
    auto *loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(8);
    auto *spinner = new QProgressBar(m_loadingRow);
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(20, 6);
    loading->addWidget(spinner, 0, Qt::AlignVCenter);
    loading->addWidget(caption(QStringLiteral("Loading people…"), m_loadingRow));
    loading->addStretch(1);
    stack->addWidget(m_loadingRow);

    m_errorText = caption(QString(), this);
    m_errorText->setWordWrap(true);
    stack->addWidget(m_errorText);
    m_tryAgain = linkButton(QStringLiteral("Try again"), this);
    connect(m_tryAgain, &QAbstractButton::clicked, this, &ReactionPeoplePopover::tryAgain);
    stack->addWidget(m_tryAgain, 0, Qt::AlignLeft);
    m_empty = caption(QStringLiteral("No reactions remain."), this);
    stack->addWidget(m_empty);
    m_showMore = linkButton(QStringLiteral("Show more"), this);
    connect(m_showMore, &QAbstractButton::clicked, this, &ReactionPeoplePopover::showMore);
    stack->addWidget(m_showMore, 0, Qt::AlignLeft);
    m_viewAll = linkButton(QStringLiteral("View all in Google Chat"), this);
    connect(m_viewAll, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->openInGoogleChat(m_message);
    });
    stack->addWidget(m_viewAll, 0, Qt::AlignLeft);

    // Needs all the widgets above to exist. m_loading starts out true, so the loading line shows
    // at once instead of the empty text.
    showState();
    loadIfRequestChanged();
}

QString ReactionPeoplePopover::countText(qint64 count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" person") : QStringLiteral(" people"));
}

// Account and revision are read from the model at the moment of the call, while message, emoji and
// count are fixed for the popover's life. Without a model the account stays null and the revision
// empty.
ReactionPeoplePopover::Request ReactionPeoplePopover::request() const {
    Request request;
    if (m_model) {
        if (m_model->account())
            request.account = m_model->account()->id;
        request.revision = m_model->reactionDetails->revisionToken(m_message.id);
    }
    request.message = m_message.id;
    request.emoji = m_reaction.emoji;
    request.count = m_reaction.count;
    request.cursor = m_requestedCursor;
    request.retry = m_retry;
    return request;
}

int ReactionPeoplePopover::listHeight() const {
    // With rows of 33, six people give 198; seven would give 231 and are held at 210, the rest
    // being reached by scrolling.
    return int(std::min<qsizetype>(m_people.size() * kRowHeight, kMostListHeight));
}

void ReactionPeoplePopover::loadIfRequestChanged() {
    const Request next = request();
    // An equal request was already started, whether it is still running or has ended, so a
    // repeated click does not load the same page twice.
    if (m_started == next)
        return;
    m_started = next;
    m_load = TaskHandle::start([self = QPointer(this)](CancelToken token) { return loadPage(self, token); });
}

// Static with a guarded pointer because the popover can be destroyed while the coroutine is
// suspended; after the co_await, self has to be tested before it is used again.
QCoro::Task<void> ReactionPeoplePopover::loadPage(QPointer<ReactionPeoplePopover> self, CancelToken token) {
    self->m_loading = true;
    self->m_error.reset();
    // No cursor means the first page, so whatever an earlier attempt left is cleared. With a
    // cursor the people stay and the new page goes below them.
    if (!self->m_requestedCursor) {
        self->m_people.clear();
        self->m_visited.clear();
        // Stops at one item, the trailing stretch. Deleting a layout item does not delete its
        // widget, hence the two deletes.
        while (self->m_rows->count() > 1) {
            QLayoutItem *row = self->m_rows->takeAt(0);
            delete row->widget();
            delete row;
        }
    }
    self->showState();
    const QPointer<AppModel> model = self->m_model;
    if (!model)
        co_return;
    const std::optional<QString> cursor = self->m_requestedCursor;

    std::optional<Page<ReactionParticipant>> page;
    bool failed = false;
    try {
        page = co_await model->reactionParticipants(self->m_message, self->m_reaction.emoji, cursor, token);
    } catch (const CancellationError &) {
        co_return;
    } catch (...) {
        failed = true;
    }
    // The call may also end normally after a cancellation. Such a result belongs to an outdated
    // request and must not touch the state of a newer load.
    if (token.isCancelled() || !self)
        co_return;
    if (failed) {
        // The model's own wording is not shown: it may name a cause the user cannot act on here.
        self->m_error = QStringLiteral("Couldn’t load who reacted.");
        self->m_loading = false;
        self->showState();
        co_return;
    }
    self->appendPeople(page->values);
    // The first page has no cursor and records nothing. If loading cursor "b" names "b" again as
    // the next page, m_nextCursor becomes null and both paging links disappear.
    if (cursor)
        self->m_visited.insert(*cursor);
    // A cursor already loaded would page in a circle.
    self->m_nextCursor = page->nextPageToken && !self->m_visited.contains(*page->nextPageToken)
                             ? page->nextPageToken
                             : std::nullopt;
    self->m_loading = false;
    self->showState();
}

// Adds the people not listed yet, in page order, keeping m_people and the rows in step. Ids join
// the set as the loop runs, so a duplicate within the page is dropped as well. With 190 listed and
// 25 new people, the first ten are added and the rest left out.
void ReactionPeoplePopover::appendPeople(const QList<ReactionParticipant> &page) {
    QSet<QString> listed;
    for (const ReactionParticipant &person : std::as_const(m_people))
        listed.insert(person.user.id);
    const std::optional<QString> accountID =
        m_model && m_model->account() ? std::optional<QString>(m_model->account()->id) : std::nullopt;
    for (const ReactionParticipant &person : page) {
        if (m_people.size() >= kMostPeople)
            break;
        if (listed.contains(person.user.id))
            continue;
        listed.insert(person.user.id);
        m_people.append(person);

        auto *row = new QWidget(m_rows->parentWidget());
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kRowSpacing);
        line->addWidget(new AvatarView(Avatar{person.user.name, kAvatarSize, false, person.user.photoURL, {}}, row),
                        0, Qt::AlignVCenter);
        const auto primary = [](Appearance appearance) { return hierarchicalColor(Hierarchy::primary, appearance); };
        ThemedLabel *name = label(person.user.name, systemFont(13), primary, row);
        name->setWordWrap(true);
        name->setMaximumHeight(2 * name->fontMetrics().lineSpacing());
        line->addWidget(name, 1);
        // Left out when the name itself is already "You", which would show the word twice.
        if (accountID && person.user.id == *accountID && person.user.name != QStringLiteral("You"))
            line->addWidget(caption(QStringLiteral("You"), row), 0, Qt::AlignVCenter);
        // Goes in before the stretch: with three rows the count is 4 and the new row is inserted
        // at 3.
        m_rows->insertWidget(m_rows->count() - 1, row);
    }
}

void ReactionPeoplePopover::showState() {
    m_list->setVisible(!m_people.isEmpty());
    m_list->setFixedHeight(listHeight());
    m_loadingRow->setVisible(m_loading);
    m_errorText->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
    m_tryAgain->setVisible(m_error.has_value());
    m_empty->setVisible(!m_error && !m_loading && m_people.isEmpty());
    // While a further page exists the two links exclude each other: below 200 people "Show more"
    // is offered, from 200 on the link to the whole conversation.
    const bool paging = !m_loading && m_nextCursor.has_value();
    m_showMore->setVisible(paging && m_people.size() < kMostPeople);
    m_viewAll->setVisible(paging && m_people.size() >= kMostPeople);
    // Inside a visible window, the window has to follow the changed height of the content.
    if (window() != this && window()->isVisible())
        window()->adjustSize();
}

void ReactionPeoplePopover::showMore() {
    m_requestedCursor = m_nextCursor;
    loadIfRequestChanged();
}

void ReactionPeoplePopover::tryAgain() {
    // The cursor stays as it was, so the raised number is what makes the request differ and the
    // same page load again.
    ++m_retry;
    loadIfRequestChanged();
}

} // namespace orvane
