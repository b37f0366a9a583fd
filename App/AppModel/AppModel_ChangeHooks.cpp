#include "App/AppModel/AppModel.h"

#include "App/AppModel/Attachments/AvatarPhotoCache.h"
#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Timeline/ListHeadroom.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/AppModel/ObservedEquality.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "Store/EncryptedRepository.h"

namespace orvane {

namespace {

std::optional<QString> idOf(const std::optional<ChatAccount> &account) {
    return account ? std::optional<QString>(account->id) : std::nullopt;
}

} // namespace

// An account replaced by one with the same id (a new name or photo) keeps everything.
void AppModel::accountDidChange(const std::optional<ChatAccount> &previous) {
    const std::optional<QString> previousID = idOf(previous);
    const std::optional<QString> currentID = idOf(m_account);
    if (observed::same(previousID, currentID))
        return;
    reactionDetails->reset();
    setReactionPickerMessageID(std::nullopt);
    if (m_environment.avatarPhotos)
        m_environment.avatarPhotos->setAccount(currentID);
    if (identityTask)
        identityTask->cancel();
    setMessageRenderIDs({});
    sendPublications.clear();
    recentTimelines.clear();
    setTimeline(TimelineSnapshot(m_messages, {}));
}

void AppModel::messagesDidChange() {
    const std::function<bool(TimelineSnapshot &)> step = std::exchange(timelineStep, nullptr);
    TimelineSnapshot next = std::move(m_timeline);
    if (timelineRenderIDsStale || !step || !step(next)) {
        if (std::optional<TimelineSnapshot> kept = recentTimelines.take(m_messages, m_messageRenderIDs)) {
            next = *std::move(kept);
        } else {
            // Room for the sends appended in place, while the whole list is walked anyway; a list
            // still held elsewhere is left alone, as reserving would copy it.
            if (m_messages.isDetached() && lacksHeadroom(m_messages.size(), m_messages.capacity()))
                m_messages.reserve(capacityWithHeadroom(m_messages.size()));
            next = TimelineSnapshot(m_messages, m_messageRenderIDs);
        }
        timelineRenderIDsStale = false;
    }
    setTimeline(std::move(next));
}

void AppModel::composerDidChange() {
    ++composerRevision;
    scheduleDraftSave();
}

// A flag whose window the shell cannot show is put back at once: nothing would show, and the flag
// would still block read marking, the composer's focus or the working area until sign-out.
void AppModel::windowFlagDidChange() {
    const std::pair<bool *, AppWindow> flags[] = {
        {&m_palette, AppWindow::commandPalette}, {&m_searchVisible, AppWindow::search},
        {&m_meetingSheet, AppWindow::meetingSheet}, {&m_joinSheet, AppWindow::joinSheet},
        {&m_newDMSheet, AppWindow::newDMSheet}};
    for (const auto &[flag, window] : flags) {
        if (*flag && !canShow(window))
            *flag = false;
    }
}

void AppModel::paletteDidChange(bool previous) {
    windowFlagDidChange();
    if (m_palette && !previous)
        InteractionMetrics::start(QStringLiteral("palette_open"));
}

// A stop leaves a pending save pending: it still holds the last draft that could be saved.
void AppModel::scheduleDraftSave() {
    if (suppressDraftSave)
        return;
    std::optional<ChatDraft> draft = currentDraft();
    if (!draft || !repository)
        return;
    if (draftTask)
        draftTask->cancel();
    draftTask = TaskHandle::start([model = QPointer<AppModel>(this), session = sessionVersion,
                                   repository = repository, draft = std::move(*draft)](CancelToken token) {
        return debouncedDraftSave(model, session, repository, draft, token);
    });
}

void AppModel::scheduleLocalSearch() {
    if (InteractionMetrics::isQAMetricsEnabled() || LocalInteractionStats::shared().enabled()) {
        setPerformanceDrawNames({});
        InteractionMetrics::start(QStringLiteral("cached_search"));
        InteractionMetrics::start(QStringLiteral("search_data"));
    }
    if (searchTask)
        searchTask->cancel();
    searchTask = TaskHandle::start([model = QPointer<AppModel>(this), session = sessionVersion,
                                    repository = repository, filter = searchFilter()](CancelToken token) {
        return runLocalSearch(model, session, repository, filter, token);
    });
}

QList<TimelineSnapshot::Row> AppModel::threadRows() const {
    QList<TimelineSnapshot::Row> rows;
    rows.reserve(m_threadMessages.size());
    for (const ChatMessage &message : m_threadMessages)
        rows.append({message, message.replyCount, m_messageRenderIDs.value(message.id, message.id)});
    return rows;
}

QList<ChatMember> AppModel::replacingMembers(const QList<ChatMember> &members,
                                             const QHash<QString, ChatMember> &replacements) {
    if (replacements.isEmpty())
        return members;
    QList<ChatMember> replaced = members;
    for (ChatMember &member : replaced)
        member = replacements.value(member.id, member);
    return replaced;
}

} // namespace orvane
