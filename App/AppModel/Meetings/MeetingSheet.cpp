/*
 * Creates a meeting link, keeps it in the account's cache, posts it to the target captured on
 * loading and opens it if asked. loadSavedLink() has to finish first, as m_loading starts true and
 * holds submit() back. submit() goes through create, save and share in that order and skips what
 * m_link, m_linkSaved and m_shareIntent show as done, so a later press resumes where the last one
 * stopped. After creating and after posting, stillCurrent() checks the account. Once m_working is
 * set, each way out passes through stop(), directly or by fail() or succeed().
 */
#include "App/AppModel/Meetings/MeetingSheet.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/ErrorDescription.h"
#include "App/AppModel/Meetings/MeetingBrowserAction.h"
#include "Chat/ChatError.h"
#include "Chat/ChatService.h"
#include "Chat/MeetDestination.h"
#include "Platform/Clock.h"
#include "Platform/Pasteboard.h"
#include "Platform/TaskHandle.h"
#include "Platform/UrlOpener.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

// One spelling serves for storing, comparing and parsing. isShareOfLink() compares it with stored
// texts, so another format here would hide earlier shares and let a link be posted twice.
QString absoluteString(const QUrl &url) {
    return url.toString(QUrl::FullyEncoded);
}

// A send read back as posting counts as well: it may have reached the service before its outcome
// was stored.
bool mayHavePosted(const std::optional<SendIntent> &intent) {
    return intent && (intent->state == SendIntent::State::ambiguous || intent->state == SendIntent::State::posting);
}

bool isConfirmed(const std::optional<SendIntent> &intent) {
    return intent && intent->state == SendIntent::State::confirmed;
}

// The newest stored share of the link to the target; the list is oldest first.
std::optional<SendIntent> lastShare(const QList<SendIntent> &intents, const ComposeTarget &target,
                                    const MeetingLink &link) {
    for (auto intent = intents.crbegin(); intent != intents.crend(); ++intent) {
        if (MeetingSheet::isShareOfLink(*intent, target, link))
            return *intent;
    }
    return std::nullopt;
}

// Finds one attempt by its id, where lastShare() goes by content.
std::optional<SendIntent> storedIntent(const QList<SendIntent> &intents, const QUuid &id) {
    for (const SendIntent &intent : intents) {
        if (intent.id() == id)
            return intent;
    }
    return std::nullopt;
}

} // namespace

MeetingSheet::MeetingSheet(AppModel &model, Clock &clock, UrlOpener &urlOpener, Pasteboard &pasteboard)
    : m_model(&model), m_clock(clock), m_urlOpener(urlOpener), m_pasteboard(pasteboard) {
    // isPrimaryDisabled() reads these three model values, so their changes are passed on as the
    // sheet's own. The signals need one common signature, or the braced list has no single type.
    for (auto signal : {&AppModel::isDemoChanged, &AppModel::onlineChanged, &AppModel::inFlightSendsChanged})
        connect(&model, signal, this, &MeetingSheet::changed);
}

MeetingSheet::~MeetingSheet() = default;

QString MeetingSheet::primaryTitle() const {
    if (isConfirmed(m_shareIntent))
        return m_intent == createShareAndOpen ? QStringLiteral("Open shared meeting") : QStringLiteral("Done");
    if (!m_link) {
        switch (m_intent) {
        case createOnly:
            return QStringLiteral("Create link");
        case createAndShare:
            return QStringLiteral("Create and share");
        default:
            return QStringLiteral("Create, share and open");
        }
    }
    // With a link in hand creating is over, so even createShareAndOpen reads "Share saved link"
    // here.
    return m_intent == createOnly ? QStringLiteral("Done") : QStringLiteral("Share saved link");
}

// submit() relies on this for the working, in-flight, demo and online conditions, so its callers
// must honour it. Any send of the model in flight disables the button, not just this sheet's.
bool MeetingSheet::isPrimaryDisabled() const {
    if (!m_model)
        return true;
    return m_working || m_loading || !m_model->inFlightSends().isEmpty() || m_model->isDemo() || !m_model->online() ||
           !m_capturedTarget || m_creationUncertain || mayHavePosted(m_shareIntent);
}

// The whole text must equal the link; a message with words around it is not a share.
bool MeetingSheet::isShareOfLink(const SendIntent &intent, const ComposeTarget &target, const MeetingLink &link) {
    return intent.target() == target && intent.text() == absoluteString(link.uri) && !intent.fileURL();
}

void MeetingSheet::setIntent(int intent) {
    // Values outside 0 to 2 are ignored, so the default case in primaryTitle() can only mean
    // createShareAndOpen.
    if (m_intent == intent || intent < createOnly || intent > createShareAndOpen)
        return;
    m_intent = intent;
    emit changed();
}

void MeetingSheet::start() {
    // The weak pointer lets the sheet go away before the task runs; the empty coroutine then gives
    // the task something to finish.
    TaskHandle::start([sheet = QPointer(this)](CancelToken) -> QCoro::Task<void> {
        return sheet ? sheet->loadSavedLink() : []() -> QCoro::Task<void> { co_return; }();
    }).detach();
}

QCoro::Task<void> MeetingSheet::loadSavedLink() {
    const QPointer<MeetingSheet> self(this);
    // `self` lives in the coroutine frame and can be asked after the sheet is destroyed. m_closed
    // covers a closed sheet that a submission still holds.
    const auto ended = [&self] { return !self || self->m_closed; };
    const QPointer<AppModel> model = m_model;
    m_loading = true;
    // Taken once: submit() uses this target even if the selection changes while the sheet is open.
    m_capturedTarget = model ? model->composeTarget() : std::nullopt;
    m_destination = QStringLiteral("No conversation");
    if (const Conversation *selected = model ? model->selectedConversation() : nullptr)
        m_destination = selected->title;
    if (model && model->thread())
        m_destination += QStringLiteral(" · selected thread");
    const std::shared_ptr<EncryptedRepository> cache = model ? model->repository : nullptr;
    // Without a target the button stays disabled although loading is over.
    if (!m_capturedTarget || !cache) {
        m_loading = false;
        emit changed();
        co_return;
    }
    emit changed();
    // A copy in the frame, since the member goes with the sheet if that is destroyed during a
    // wait.
    const ComposeTarget target = *m_capturedTarget;

    // Reading errors are silent: the sheet behaves as if nothing was stored.
    std::optional<MeetingLink> saved;
    try {
        saved = co_await cache->meetingLink(target);
    } catch (...) {
    }
    if (ended())
        co_return;
    // None means the read failed, unlike an empty list. submit() reads the list again before it
    // posts.
    std::optional<QList<SendIntent>> intents;
    if (saved) {
        try {
            intents = co_await cache->sendIntents();
        } catch (...) {
        }
        if (ended())
            co_return;
    }
    // No wait follows, so the link, its share and the end of loading reach the view in one change.
    m_link = saved;
    m_linkSaved = saved.has_value();
    if (saved && intents) {
        m_shareIntent = lastShare(*intents, target, *saved);
        if (mayHavePosted(m_shareIntent))
            m_failure = QStringLiteral(
                "Sharing may already have succeeded. Resolve the pending send in this conversation before sharing again.");
    }
    m_loading = false;
    emit changed();
}

void MeetingSheet::startSubmission() {
    // shared_from_this() needs a sheet already owned by a shared_ptr and throws std::bad_weak_ptr
    // otherwise.
    TaskHandle::start([sheet = shared_from_this()](CancelToken) { return sheet->submit(); }).detach();
}

QCoro::Task<void> MeetingSheet::submit() {
    // Holds the sheet to the end, whether or not it is still shown.
    const std::shared_ptr<MeetingSheet> self = shared_from_this();
    // A confirmed share leaves only opening or closing. This stands before the account checks
    // because neither needs the account or its cache.
    if (m_link && isConfirmed(m_shareIntent)) {
        if (m_intent == createShareAndOpen)
            openInBrowser(m_link->uri);
        else
            emit dismissRequested();
        co_return;
    }
    if (m_link && m_intent == createOnly) {
        emit dismissRequested();
        co_return;
    }
    const QPointer<AppModel> model = m_model;
    // These exits come before m_working is set, so they need no stop().
    if (m_creationUncertain || m_loading || !m_capturedTarget || !model || !model->service || !model->repository ||
        !model->account() || model->account()->id != m_capturedTarget->accountID)
        co_return;
    const ComposeTarget target = *m_capturedTarget;
    // Not const, as stillCurrent() puts a reopened cache here. Holding it also keeps the cache
    // alive while saveLink() and readIntents() wait on a plain reference.
    std::shared_ptr<EncryptedRepository> cache = model->repository;
    m_working = true;
    m_failure.reset();
    m_completion.reset();
    emit changed();

    if (!m_link) {
        const std::shared_ptr<ChatService> service = model->service;
        std::optional<MeetingLink> created;
        std::exception_ptr error;
        try {
            created = co_await service->createMeeting(CancelToken::none());
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            // Every error counts, whatever its type, since a failed call does not prove that no
            // meeting was made. Nothing clears the flag, so the button stays disabled in this
            // sheet.
            m_creationUncertain = true;
            stop(QStringLiteral("Creation was not confirmed. A meeting may already exist. Check Google Meet before "
                                "deliberately creating another link. ") +
                 errors::userFacingDescription(error));
            co_return;
        }
        try {
            // Only whether parse() accepts the address matters here; a refused one is not put in
            // m_link.
            static_cast<void>(MeetDestination::parse(absoluteString(created->uri)));
        } catch (...) {
            fail(std::current_exception());
            co_return;
        }
        if (!stillCurrent(target, cache)) {
            stop();
            co_return;
        }
        // Shown before it is saved, so that the link can still be copied if the cache refuses it.
        m_link = created;
        emit changed();
        if (!co_await saveLink(*cache, target))
            co_return;
        if (!stillCurrent(target, cache)) {
            stop();
            co_return;
        }
        if (m_intent == createOnly) {
            m_completion = QStringLiteral("Link created. Nothing has been posted.");
            stop();
            co_return;
        }
    } else {
        if (!stillCurrent(target, cache)) {
            stop();
            co_return;
        }
        // A link whose saving failed on an earlier press is saved now, before anything is posted.
        if (!m_linkSaved && !co_await saveLink(*cache, target))
            co_return;
    }

    // Share: one stored intent per link and target, posted at most once.
    const MeetingLink link = *m_link;
    std::optional<QList<SendIntent>> intents = co_await readIntents(*cache);
    if (!intents)
        co_return;
    // The stored copy, as the pipeline may have moved it on since the sheet read it.
    std::optional<SendIntent> stored = m_shareIntent ? storedIntent(*intents, m_shareIntent->id()) : std::nullopt;
    // If the remembered id is not stored, a share with the same content still counts, so it is not
    // posted again under a new id.
    if (!stored)
        stored = lastShare(*intents, target, link);
    if (stored)
        m_shareIntent = stored;
    // An intent whose storing failed on an earlier press is still here and is used again with its
    // id; only without one is a new share prepared.
    if (!m_shareIntent)
        m_shareIntent = SendIntent(QUuid::createUuid(), target, absoluteString(link.uri), std::nullopt, std::nullopt,
                                   m_clock.wallNow(), std::nullopt, SendIntent::State::prepared);
    if (mayHavePosted(m_shareIntent)) {
        stop(QStringLiteral(
            "Sharing may already have succeeded. Resolve this pending send in the conversation before sharing again."));
        co_return;
    }
    // A share found confirmed in the stored list skips posting and goes straight to succeed().
    if (!isConfirmed(m_shareIntent)) {
        const SendIntent share = *m_shareIntent;
        std::exception_ptr error;
        try {
            // Stored before posting, so a record of the attempt exists if the app ends midway. If
            // storing fails, nothing is posted.
            co_await cache->updateSendIntent(share);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            fail(error);
            co_return;
        }
        if (!model) {
            stop();
            co_return;
        }
        co_await model->perform(share, false);
        if (!stillCurrent(target, cache)) {
            stop();
            co_return;
        }
        // The outcome is read from the stored intent, as perform() hands nothing back here.
        intents = co_await readIntents(*cache);
        if (!intents)
            co_return;
        m_shareIntent = storedIntent(*intents, share.id());
        // A missing record counts as unconfirmed too. The state read here also feeds
        // isPrimaryDisabled(), which blocks another press while the share may have been posted.
        if (!isConfirmed(m_shareIntent)) {
            stop(QStringLiteral(
                "The link is saved, but sharing is not confirmed. Resolve the pending send in this conversation."));
            co_return;
        }
    }
    succeed();
}

void MeetingSheet::succeed() {
    m_completion = QStringLiteral("Link shared to ") + m_destination + u'.';
    if (m_intent == createShareAndOpen && m_link)
        openInBrowser(m_link->uri);
    else
        emit dismissRequested();
    // Comes without a text, so a browser refusal that openInBrowser() has just put in m_failure
    // stays, beside the completion text.
    stop();
}

// m_link must be set, and the caller must keep the cache alive until this ends.
QCoro::Task<bool> MeetingSheet::saveLink(EncryptedRepository &cache, const ComposeTarget &target) {
    std::exception_ptr error;
    try {
        co_await cache.saveMeetingLink(*m_link, target);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        fail(error);
        co_return false;
    }
    m_linkSaved = true;
    emit changed();
    co_return true;
}

// An empty list is a success and differs from none; after none the caller only returns, as fail()
// has already ended the work.
QCoro::Task<std::optional<QList<SendIntent>>> MeetingSheet::readIntents(EncryptedRepository &cache) {
    std::exception_ptr error;
    try {
        co_return co_await cache.sendIntents();
    } catch (...) {
        error = std::current_exception();
    }
    fail(error);
    co_return std::nullopt;
}

// On true `cache` is the model's present one, so the caller must go on with it and not with a
// pointer taken earlier. On false it is unchanged.
bool MeetingSheet::stillCurrent(const ComposeTarget &target, std::shared_ptr<EncryptedRepository> &cache) const {
    const AppModel *model = m_model.data();
    if (!model || model->signingOut() || !model->account() || model->account()->id != target.accountID)
        return false;
    if (!model->repository || model->repository->accountID() != target.accountID)
        return false;
    // Every bootstrap opens the account's cache anew: the same account's cache carries on.
    cache = model->repository;
    return true;
}

void MeetingSheet::fail(const std::exception_ptr &error) {
    QString text = errors::userFacingDescription(error);
    // The advice needs a link to show: a new address refused by parse() gets the plain error, a
    // failed save gets both.
    if (m_link)
        text.prepend(QStringLiteral("Keep or copy the link above; recovery could not be completed. "));
    stop(text);
}

void MeetingSheet::stop(std::optional<QString> failure) {
    // No text leaves m_failure as it is; submit() has cleared the old one at its start.
    if (failure)
        m_failure = std::move(failure);
    m_working = false;
    emit changed();
}

void MeetingSheet::openInBrowser(const QUrl &uri) {
    try {
        // A link restored from the cache has not been through parse() in this class, so it is
        // checked here, right before it is opened.
        const QUrl url = MeetDestination::parse(absoluteString(uri));
        if (!m_urlOpener.open(url))
            throw MeetingBrowserAction::Failure::browserDidNotOpen();
        emit dismissRequested();
        return;
    } catch (const MeetingBrowserAction::Failure &refused) {
        m_failure = refused.errorDescription();
    } catch (const ChatError &invalid) {
        m_failure = invalid.errorDescription();
    }
    // Reached only after a refusal: the sheet stays open and shows the reason.
    emit changed();
}

void MeetingSheet::copyLink(const MeetingLink &link) {
    m_pasteboard.setString(absoluteString(link.uri));
}

void MeetingSheet::close() {
    // Only loadSavedLink() reads this; a running submission carries on.
    m_closed = true;
}

} // namespace orvane
