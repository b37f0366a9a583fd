/*
 * Holds the state of one sheet for starting a conversation: the query, the people picked, the
 * matches and the failure texts. setQuery starts a delayed directory lookup, lookUpPeople fills
 * the results, and select moves a person into the selection and empties the query. create hands a
 * copy of the selection to the model and runCreation reports the outcome. State changes are
 * announced through the one changed signal, after which a view reads the getters again. The lookup
 * holds the sheet weakly, while a creation keeps it alive.
 */
#include "App/AppModel/Meetings/NewDMSheet.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/ErrorDescription.h"
#include "Chat/ChatError.h"
#include "Chat/ChatService.h"
#include "Chat/GooglePeopleValidation.h"
#include "Platform/AsyncSleep.h"
#include "Platform/Text.h"

namespace orvane {

NewDMSheet::NewDMSheet(AppModel &model, Clock &clock) : m_model(&model), m_clock(clock) {
    // isPrimaryDisabled reads both of these model values, so a change in either has to reach the
    // view as a change of the sheet.
    for (auto signal : {&AppModel::isDemoChanged, &AppModel::onlineChanged})
        connect(&model, signal, this, &NewDMSheet::changed);
}

NewDMSheet::~NewDMSheet() = default;

QString NewDMSheet::trimmedQuery() const {
    return text::trimmed(m_query);
}

bool NewDMSheet::isLocked() const {
    return m_working || m_uncertain;
}

// In direct mode one picked person fills the sheet, so the field stays disabled until that person
// is removed.
bool NewDMSheet::isFieldDisabled() const {
    return isLocked() || (!m_group && m_selected.size() == 1);
}

// Demo mode counts as being connected. Going from a group of three back to a direct message keeps
// all three picked, and 3 != 1 holds the button disabled until two are removed.
bool NewDMSheet::isPrimaryDisabled() const {
    if (isLocked() || !m_model || !(m_model->isDemo() || m_model->online()))
        return true;
    return m_group ? m_selected.size() < 2 : m_selected.size() != 1;
}

// Picked people are filtered out of the results, so this is also true when the only match is
// someone already picked.
bool NewDMSheet::showsNoMatches() const {
    return text::characterCount(trimmedQuery()) >= 2 && !m_searching && m_results.isEmpty() && !m_lookupFailure;
}

bool NewDMSheet::offersTypedAddress() const {
    if (!GooglePeopleValidation::isValidEmail(trimmedQuery()))
        return false;
    try {
        return !isAlreadyPicked(GooglePeopleValidation::person(m_query), m_selected);
    } catch (const ChatError &) {
        return false;
    }
}

bool NewDMSheet::isAlreadyPicked(const ChatPerson &candidate, const QList<ChatPerson> &selected) {
    for (const ChatPerson &person : selected) {
        if (person.id == candidate.id)
            return true;
        // A missing address on either side is no match, so two people without one are told apart
        // by id alone.
        if (person.email && candidate.email && person.email->compare(*candidate.email, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void NewDMSheet::setQuery(const QString &query) {
    if (m_query == query)
        return;
    m_query = query;
    // The failure was about the text that is gone now.
    m_failure.reset();
    emit changed();
    // Captured weakly, so a running lookup does not prolong the sheet's life.
    m_lookup = TaskHandle::start([sheet = QPointer(this)](CancelToken token) { return lookUpPeople(sheet, token); });
}

void NewDMSheet::setGroup(bool group) {
    if (m_group == group)
        return;
    m_group = group;
    emit changed();
}

void NewDMSheet::select(const ChatPerson &candidate) {
    if (isLocked())
        return;
    if (!m_group && !m_selected.isEmpty())
        return;
    // Tested before the duplicate check: with 49 picked, even someone already in the list gets the
    // limit message.
    if (m_selected.size() >= kMostOtherPeople) {
        m_failure = QStringLiteral("A group can include at most 49 other people.");
    } else if (isAlreadyPicked(candidate, m_selected)) {
        m_failure = QStringLiteral("This person is already selected.");
    } else {
        m_selected.append(candidate);
        // setQuery returns early if the text is already empty, so the matches and failures are
        // cleared here and not left to a new lookup.
        m_results.clear();
        m_lookupFailure.reset();
        m_failure.reset();
        setQuery(QString());
    }
    emit changed();
}

void NewDMSheet::remove(const ChatPerson &person) {
    m_selected.removeIf([&person](const ChatPerson &picked) { return picked.id == person.id; });
    m_failure.reset();
    emit changed();
}

// A valid address in the field wins over a single match; with no match or several, the text is
// parsed as an address and a refusal is shown as the failure.
void NewDMSheet::commitEntry() {
    if (!GooglePeopleValidation::isValidEmail(trimmedQuery()) && m_results.size() == 1) {
        select(m_results.first());
        return;
    }
    ChatPerson typed;
    try {
        typed = GooglePeopleValidation::person(m_query);
    } catch (const ChatError &invalid) {
        m_failure = invalid.errorDescription();
        emit changed();
        return;
    }
    select(typed);
}

// isPrimaryDisabled is not consulted here, so that test is the caller's. The sheet must be owned
// by a shared_ptr, or shared_from_this throws. Detached, because a creation has to outlive both
// the handle and the view.
void NewDMSheet::create() {
    m_working = true;
    m_failure.reset();
    emit changed();
    TaskHandle::start([sheet = shared_from_this(), people = m_selected](CancelToken) {
        return runCreation(sheet, people);
    }).detach();
}

void NewDMSheet::close() {
    m_lookup.cancel();
}

QCoro::Task<void> NewDMSheet::lookUpPeople(QPointer<NewDMSheet> sheet, CancelToken token) {
    // The text, model and account are noted before the first suspension, to be compared with the
    // current ones when the answer arrives.
    const QString looked = sheet->m_query;
    const QPointer<AppModel> model = sheet->m_model;
    const auto accountID = [&model]() -> std::optional<QString> {
        return model && model->account() ? std::optional(model->account()->id) : std::nullopt;
    };
    const std::optional<QString> lookedAccount = accountID();
    sheet->m_results.clear();
    sheet->m_lookupFailure.reset();
    sheet->m_searching = false;
    emit sheet->changed();

    std::optional<QString> prefix;
    try {
        prefix = GooglePeopleValidation::searchPrefix(looked);
    } catch (const ChatError &refused) {
        sheet->m_lookupFailure = refused.errorDescription();
        emit sheet->changed();
        co_return;
    }
    if (!prefix)
        co_return;
    // The shared_ptr keeps this service alive during the request, even if the model switches to
    // another one.
    const std::shared_ptr<ChatService> service = model ? model->service : nullptr;
    if (!service) {
        sheet->m_lookupFailure = QStringLiteral("Connect your Google account to search for people.");
        emit sheet->changed();
        co_return;
    }
    sheet->m_searching = true;
    emit sheet->changed();
    co_await sleepFor(kLookupDelay, token, sheet->m_clock);

    std::optional<QList<ChatPerson>> found;
    std::exception_ptr error;
    // Whatever is thrown is only stored, so that the cancellation check comes first and a replaced
    // lookup shows no error.
    try {
        found = co_await service->people(*prefix, token);
    } catch (...) {
        error = std::current_exception();
    }
    // A newer text or a closed sheet took over: that lookup clears the spinner, not this one.
    if (token.isCancelled() || !sheet)
        co_return;
    // An answer counts only for the text, service and account it was asked with; people found for
    // one account must not appear under another.
    if (sheet->m_query != looked || !model || model->service != service || accountID() != lookedAccount)
        co_return;
    if (found) {
        found->removeIf([&sheet](const ChatPerson &person) { return isAlreadyPicked(person, sheet->m_selected); });
        sheet->m_results = std::move(*found);
    } else {
        sheet->m_lookupFailure = errors::userFacingDescription(error);
    }
    sheet->m_searching = false;
    emit sheet->changed();
}

QCoro::Task<void> NewDMSheet::runCreation(std::shared_ptr<NewDMSheet> sheet, QList<ChatPerson> people) {
    const QPointer<AppModel> model = sheet->m_model;
    std::exception_ptr error;
    try {
        if (!model)
            throw ChatError::authentication();
        co_await model->createConversation(std::move(people));
    } catch (...) {
        error = std::current_exception();
    }
    sheet->m_working = false;
    if (!error) {
        emit sheet->changed();
        emit sheet->dismissRequested();
        co_return;
    }
    sheet->m_failure = errors::userFacingDescription(error);
    sheet->m_uncertain = false;
    try {
        // Rethrowing is how the stored exception's type is examined. An ambiguous result may mean
        // the conversation exists, so m_uncertain keeps the sheet locked against a second attempt;
        // other errors unlock it for a retry.
        std::rethrow_exception(error);
    } catch (const ChatError &chat) {
        sheet->m_uncertain = chat.errorCase() == ChatError::Case::ambiguous;
    } catch (...) {
    }
    emit sheet->changed();
}

} // namespace orvane
