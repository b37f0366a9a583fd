/*
 * Lets the user narrow a search by conversation, sender, files, links and dates. The model owns
 * the filter values: a user's action writes to the model, and the model's change signals lead back
 * to showModel, which sets the controls from it. The bar itself keeps only the lists last offered
 * in the two pickers, so that a chosen row number can be turned back into an id. Model changes are
 * ignored while the bar is hidden, and showEvent catches up.
 */
#include "App/Search/SearchFilterBar.h"

#include "App/AppModel/AppModel.h"
#include "App/Search/SearchConversationTitles.h"
#include "App/Search/SearchDates.h"
#include "App/Search/SearchMenuButton.h"
#include "App/Search/SearchPickerPopup.h"
#include "App/Search/SearchSenderOptions.h"
#include "App/Search/SearchSenderTitle.h"
#include "App/Search/SearchToggleButton.h"
#include "App/Theme/Typography.h"
#include "Platform/Clock.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLocale>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace orvane {

namespace {

const QString kAllConversations = QStringLiteral("All conversations");
const QString kAnyone = QStringLiteral("Anyone");

// The locale's short date with the full year, so that a typed year is never read as another century.
QString dateFormat() {
    // Turns "M/d/yy" into "M/d/yyyy". The check comes first because replacing each "yy" in a
    // format that already has "yyyy" would double it to eight letters.
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

} // namespace

SearchFilterBar::SearchFilterBar(AppModel &model, SearchConversationTitles &titles, Clock &clock, QWidget *parent)
    : QWidget(parent), m_model(model), m_titles(titles), m_clock(clock) {
    setFont(systemFont(10));
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(24, 14, 24, 12);
    rows->setSpacing(14);

    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    m_conversation = new SearchMenuButton(QStringLiteral("bubble.left.and.bubble.right"), this);
    m_conversation->setAccessibleName(QStringLiteral("Conversation to search"));
    // Fixed keeps the button at its size hint, and the maximum width below caps it for long
    // titles.
    m_conversation->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_conversation->setMaximumWidth(kConversationButtonMaximumWidth);
    m_hasFile = toggle(QStringLiteral("Has file"));
    m_hasLink = toggle(QStringLiteral("Has link"));
    first->addWidget(m_conversation);
    first->addWidget(m_hasFile);
    first->addWidget(m_hasLink);
    first->addStretch(1);
    rows->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(12);
    m_sender = new SearchMenuButton(QStringLiteral("person"), this);
    m_sender->setAccessibleName(QStringLiteral("Sender to search"));
    m_sender->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_after = toggle(QStringLiteral("After"));
    m_afterDate = dateField(QStringLiteral("After"));
    m_before = toggle(QStringLiteral("Before"));
    m_beforeDate = dateField(QStringLiteral("Before"));
    second->addWidget(m_sender, 1);
    second->addWidget(m_after);
    second->addWidget(m_afterDate);
    second->addWidget(m_before);
    second->addWidget(m_beforeDate);
    second->addStretch(1);
    rows->addLayout(second);

    m_conversationPicker = new SearchPickerPopup(QStringLiteral("Conversations"), this);
    m_senderPicker = new SearchPickerPopup(QStringLiteral("Senders"), this);

    connect(m_conversation, &QAbstractButton::clicked, this, &SearchFilterBar::openConversationPicker);
    connect(m_sender, &QAbstractButton::clicked, this, &SearchFilterBar::openSenderPicker);
    // The choice is a position in the list captured when the picker opened, not in the model's
    // present list. A position outside that list clears the space, which the button shows as "All
    // conversations".
    m_conversationPicker->onChoose = [this](qsizetype choice) {
        m_model.setSearchSpace(choice >= 0 && choice < m_offeredConversations.size()
                                   ? std::optional<QString>(m_offeredConversations.at(choice).id)
                                   : std::nullopt);
        // The space's writer leaves the search alone, so that opening the search writes it once.
        m_model.scheduleLocalSearch();
    };
    // Here "no filter" is an empty sender id rather than an empty optional, and openSenderPicker
    // tests for it in the same way.
    m_senderPicker->onChoose = [this](qsizetype choice) {
        m_model.setSearchSender(choice >= 0 && choice < m_offeredSenders.size() ? m_offeredSenders.at(choice).id
                                                                                 : QString());
    };
    // clicked comes from the user's action and not from setChecked, so showModel can set these
    // buttons without writing the values back to the model.
    connect(m_hasFile, &QAbstractButton::clicked, this, [this](bool on) { m_model.setSearchAttachments(on); });
    connect(m_hasLink, &QAbstractButton::clicked, this, [this](bool on) { m_model.setSearchLinks(on); });
    // Switching on stores a default day and switching off clears the filter. At 15:00 on 12 March,
    // "After" stores the start of 5 March and "Before" the start of 13 March.
    connect(m_after, &QAbstractButton::clicked, this, [this](bool on) {
        m_model.setSearchAfter(on ? std::optional(searchdates::afterStart(m_clock.wallNow())) : std::nullopt);
    });
    connect(m_before, &QAbstractButton::clicked, this, [this](bool on) {
        m_model.setSearchBefore(on ? std::optional(searchdates::beforeStart(m_clock.wallNow())) : std::nullopt);
    });
    // Unlike clicked, dateChanged also fires when code sets the date, which is why showDates
    // blocks the field's signals. The stored time of day survives a new day, and the current time
    // stands in when nothing is stored.
    connect(m_afterDate, &QDateEdit::dateChanged, this, [this](QDate day) {
        m_model.setSearchAfter(searchdates::pickedDay(m_model.searchAfter().value_or(m_clock.wallNow()), day));
    });
    connect(m_beforeDate, &QDateEdit::dateChanged, this, [this](QDate day) {
        m_model.setSearchBefore(searchdates::pickedDay(m_model.searchBefore().value_or(m_clock.wallNow()), day));
    });

    // Connected first, so that the title shown again for the same change walks the new list.
    connect(&model, &AppModel::conversationsChanged, this, [this] { m_senderTitle.forgetConversations(); });
    // Covers the filters themselves and the data that titles and sender names are drawn from. A
    // signal added here must have the same signature as the others, since the braced list deduces
    // a single type.
    for (auto signal : {&AppModel::searchSpaceChanged, &AppModel::searchSenderChanged,
                        &AppModel::searchAttachmentsChanged, &AppModel::searchLinksChanged,
                        &AppModel::searchAfterChanged, &AppModel::searchBeforeChanged, &AppModel::conversationsChanged,
                        &AppModel::selectedIDChanged, &AppModel::membersChanged, &AppModel::messagesChanged,
                        &AppModel::cachedResultsChanged}) {
        connect(&model, signal, this, [this] {
            // Spares a hidden bar the walk through members, messages and results on every change.
            // Nothing is lost, as showEvent reads the whole state again.
            if (isVisible())
                showModel();
        });
    }
}

SearchToggleButton *SearchFilterBar::toggle(const QString &text) {
    return new SearchToggleButton(text, this);
}

QDateEdit *SearchFilterBar::dateField(const QString &name) {
    auto *field = new QDateEdit(this);
    field->setCalendarPopup(true);
    field->setDisplayFormat(dateFormat());
    field->setAccessibleName(name);
    // Hidden until showDates finds a stored value for it.
    field->hide();
    return field;
}

void SearchFilterBar::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    showModel();
}

void SearchFilterBar::showModel() {
    m_hasFile->setChecked(m_model.searchAttachments());
    m_hasLink->setChecked(m_model.searchLinks());
    showDates();
    showTitles();
}

void SearchFilterBar::showDates() {
    const auto show = [](SearchToggleButton *toggle, QDateEdit *field, const std::optional<Timestamp> &value, Timestamp now) {
        toggle->setChecked(value.has_value());
        field->setVisible(value.has_value());
        // Without the blocker, setDate could run the dateChanged handler, which stores a date. For
        // a filter that is off, merely showing today's date would then switch it on.
        const QSignalBlocker quiet(field);
        // A field without a value is hidden but still follows the current day. The date is taken
        // in local time, matching how pickedDay reads it.
        field->setDate(value.value_or(now).toDateTime().toLocalTime().date());
    };
    const Timestamp now = m_clock.wallNow();
    show(m_after, m_afterDate, m_model.searchAfter(), now);
    show(m_before, m_beforeDate, m_model.searchBefore(), now);
}

void SearchFilterBar::showTitles() {
    const std::optional<QString> &space = m_model.searchSpace();
    // An id that no conversation has reads the same as no id at all.
    m_conversation->setText(space ? m_titles.title(*space).value_or(kAllConversations) : kAllConversations);
    const QString &sender = m_model.searchSender();
    const SearchSenderOptions options{space, m_model.selectedID(), m_model.members(), m_model.conversations(),
                                      m_model.messages(), m_model.cachedResults()};
    // No name for the sender, as when none is chosen, shows as "Anyone".
    m_sender->setText(m_senderTitle.name(options, sender).value_or(kAnyone));
}

QList<ChatMember> SearchFilterBar::senderOptions() const {
    return SearchSenderOptions{m_model.searchSpace(), m_model.selectedID(), m_model.members(),
                               m_model.conversations(), m_model.messages(), m_model.cachedResults()}
        .options();
}

void SearchFilterBar::openConversationPicker() {
    // Taken before opening because both the row titles and onChoose read this member. The copy
    // shares its buffer until the model changes its own list, so it is cheap, and positions stay
    // valid while the picker is open.
    m_offeredConversations = m_titles.conversations();
    std::optional<qsizetype> current = SearchPickerModel::kFirst;
    if (const std::optional<QString> &space = m_model.searchSpace()) {
        const qsizetype position = m_titles.position(*space);
        // Three cases: no space marks the first row, a known one marks its position, and an id
        // missing from the list marks no row.
        current = position >= 0 ? std::optional(position) : std::nullopt;
    }
    m_conversationPicker->open(*m_conversation,
                               {kAllConversations, m_offeredConversations.size(),
                                [this](qsizetype at) { return m_offeredConversations.at(at).title; }, current});
}

void SearchFilterBar::openSenderPicker() {
    // Kept as a member so that the row numbers shown and the one chosen refer to the same list,
    // even if members or messages change meanwhile.
    m_offeredSenders = senderOptions();
    std::optional<qsizetype> current = SearchPickerModel::kFirst;
    if (const QString &sender = m_model.searchSender(); !sender.isEmpty()) {
        // Cleared first, so a sender who is not among the options leaves no row marked. With the
        // ids u1 and u2 offered and u2 stored, the loop stops at 1.
        current.reset();
        for (qsizetype at = 0; at < m_offeredSenders.size(); ++at) {
            if (m_offeredSenders.at(at).id == sender) {
                current = at;
                break;
            }
        }
    }
    m_senderPicker->open(*m_sender, {kAnyone, m_offeredSenders.size(),
                                     [this](qsizetype at) { return m_offeredSenders.at(at).name; }, current});
}

} // namespace orvane
