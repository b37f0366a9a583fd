// Whether the messages of a relay batch alert: the space's Google settings and read state, and
// whether the user takes part in a reply's thread, gathered for the notification centre.

#include "App/AppModel/AppModel.h"

#include "App/AppModel/Notifications/ChatNotifications.h"
#include "Google/GoogleChatService.h"
#include "Platform/CancelToken.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Platform/TaskGroup.h"
#include "Store/EncryptedRepository.h"

#include <algorithm>

namespace orvane {

namespace {

// A settings answer younger than this is used instead of asking again.
constexpr double kSettingsFreshSeconds = 300;

// Gives the log a name for a three-state flag: unknown stays distinct from false. The results are
// string literals, so they can go straight into a %s.
const char *truth(std::optional<bool> value) {
    return !value ? "unknown" : *value ? "true" : "false";
}

// Name of the space's notification level for the log. "unavailable" means no settings were at hand
// at all, "nil" that settings came but levelFromText found no level in their text.
QByteArray levelName(const std::optional<GoogleNotificationSettings> &settings) {
    using Level = GoogleNotificationSettings::Level;
    if (!settings)
        return "unavailable";
    const std::optional<Level> level = GoogleNotificationSettings::levelFromText(settings->notificationSetting);
    if (!level)
        return "nil";
    switch (*level) {
    case Level::unspecified:
        return "unspecified";
    case Level::all:
        return "all";
    case Level::mainConversations:
        return "mainConversations";
    case Level::forYou:
        return "forYou";
    case Level::off:
        return "off";
    }
    // Reached only by a value outside the enumerators, as every case above returns.
    return "nil";
}

// Same scheme as levelName, for the mute setting: "unavailable" without settings, "nil" when
// muteFromText does not know the text.
QByteArray muteName(const std::optional<GoogleNotificationSettings> &settings) {
    using Mute = GoogleNotificationSettings::Mute;
    if (!settings)
        return "unavailable";
    const std::optional<Mute> mute = GoogleNotificationSettings::muteFromText(settings->muteSetting);
    if (!mute)
        return "nil";
    switch (*mute) {
    case Mute::unspecified:
        return "unspecified";
    case Mute::unmuted:
        return "unmuted";
    case Mute::muted:
        return "muted";
    }
    return "nil";
}

} // namespace

// Fetches one half of a space's alert state and leaves the read time empty. A failure comes back
// as a state without settings instead of an exception, so one space that can't be read does not
// stop the others of the batch. The arguments are taken by value because the coroutine outlives
// the call that started it.
QCoro::Task<AppModel::SpaceAlertState> AppModel::fetchSpaceNotificationSetting(QString spaceID,
                                                                              std::shared_ptr<GoogleChatService> google,
                                                                              CancelToken token) {
    std::optional<GoogleNotificationSettings> settings;
    try {
        settings = co_await google->notificationSettings(spaceID, token);
    } catch (...) {
        // Without settings nothing of the space alerts in this call.
    }
    co_return SpaceAlertState{spaceID, settings, std::nullopt};
}

// The other half: the settings stay empty here, so the collecting loop in fetchSpaceAlertState can
// tell from the filled member which answer it holds.
QCoro::Task<AppModel::SpaceAlertState> AppModel::fetchSpaceLastReadTime(QString spaceID,
                                                                       std::shared_ptr<GoogleChatService> google,
                                                                       CancelToken token) {
    std::optional<Timestamp> lastRead;
    try {
        lastRead = co_await google->lastReadTime(spaceID, token);
    } catch (...) {
        // An unknown read state alerts only in the narrow case the policy allows.
    }
    co_return SpaceAlertState{spaceID, std::nullopt, lastRead};
}

// Starts the requests of all spaces together, then merges the answers into `cached` and
// `lastRead`, which must live until this coroutine ends. Three spaces of which one has cached
// settings make five requests: two for settings, three for read times. Read times have no cache
// and are asked for every batch.
QCoro::Task<void> AppModel::fetchSpaceAlertState(QPointer<AppModel> model, TaskGroup<SpaceAlertState> &group,
                                                 QStringList spaces, QHash<QString, GoogleNotificationSettings> &cached,
                                                 QHash<QString, Timestamp> &lastRead,
                                                 std::shared_ptr<GoogleChatService> google) {
    for (const QString &spaceID : spaces) {
        if (!cached.contains(spaceID))
            group.spawn([spaceID, google](CancelToken token) {
                return fetchSpaceNotificationSetting(spaceID, google, token);
            });
        group.spawn([spaceID, google](CancelToken token) { return fetchSpaceLastReadTime(spaceID, google, token); });
    }
    // Answers are matched by the space ID they carry, not by the order of the requests.
    while (std::optional<SpaceAlertState> state = co_await group.next()) {
        // The model may be destroyed while an answer is awaited; its cache must not be touched
        // then.
        if (!model)
            co_return;
        // Only a successful answer is cached, stamped with the time it arrived. After a failure
        // the next batch asks again.
        if (state->settings) {
            cached.insert(state->spaceID, *state->settings);
            model->notificationSettingsCache.insert(
                state->spaceID, {model->m_environment.clock->wallNow(), *state->settings});
        }
        if (state->lastRead)
            lastRead.insert(state->spaceID, *state->lastRead);
    }
}

// Collects the distinct spaces, completes their settings and read times, then goes through the
// messages one at a time and hands each to ChatNotifications::post, which makes the final
// decision. Once the session has moved on, CancellationError ends the run and the remaining
// messages are not posted.
QCoro::Task<void> AppModel::notifyIncomingMessages(QList<IncomingMessage> messages,
                                                   std::shared_ptr<GoogleChatService> google,
                                                   std::shared_ptr<EncryptedRepository> repository,
                                                   qint64 session) {
    QPointer<AppModel> model(this);
    // To be called after an await and before the model is used again: it throws when the model is
    // gone or no longer works with this session and repository.
    const auto guard = [&model, &repository, session] {
        if (!model || !model->isCurrent(session, repository))
            throw CancellationError();
    };

    // One entry per space, in order of first appearance: messages from A, B and A give A, B, so no
    // space is asked about twice.
    QStringList spaces;
    for (const IncomingMessage &incoming : std::as_const(messages)) {
        if (!spaces.contains(incoming.message.spaceID))
            spaces.append(incoming.message.spaceID);
    }
    QHash<QString, GoogleNotificationSettings> settings;
    const Timestamp now = m_environment.clock->wallNow();
    for (const QString &spaceID : std::as_const(spaces)) {
        const auto entry = notificationSettingsCache.constFind(spaceID);
        // An answer 299 seconds old is still used; at exactly 300 it is left out, and
        // fetchSpaceAlertState asks for it again.
        if (entry != notificationSettingsCache.cend() && now.secondsSince(entry->fetched) < kSettingsFreshSeconds)
            settings.insert(spaceID, entry->value);
    }
    QHash<QString, Timestamp> lastRead;
    {
        TaskGroup<SpaceAlertState> group;
        co_await fetchSpaceAlertState(model, group, spaces, settings, lastRead, google);
    }
    guard();

    // Posts are awaited one after another, so this order is also the order in which the
    // notifications are handed over.
    std::sort(messages.begin(), messages.end(), &AppModel::incomingPrecedes);
    ChatNotifications *notifications = model->m_environment.notifications;
    // Active state, selection and search are read anew for each message, because they can change
    // during the awaits of the previous one.
    for (const IncomingMessage &incoming : std::as_const(messages)) {
        const ChatMessage &message = incoming.message;
        // The user is looking at that conversation already.
        if (model->isApplicationActive() && model->selectedID() == message.spaceID && !model->searchVisible())
            continue;

        // A message created exactly at the read time counts as read. Without a read time the value
        // stays unknown, which is not the same as unread.
        std::optional<bool> isRead;
        if (const auto read = lastRead.constFind(message.spaceID); read != lastRead.cend())
            isRead = message.createdAt <= *read;

        // Looked up only for a thread reply not known to mention the user; in other cases it stays
        // unknown and the repository is not read.
        std::optional<bool> followsThread;
        if (message.isThreadReply && message.mentionsCaller != true && message.threadID && model->account()) {
            // Copied before the await, during which the account may change or go.
            const QString accountID = model->account()->id;
            std::optional<QList<ChatMessage>> thread;
            try {
                thread = co_await repository->messages(message.spaceID, message.threadID);
            } catch (...) {
                // An unreadable thread leaves it unknown.
            }
            // The stored thread may already hold the incoming message itself, so that one is left
            // out. One earlier message by the user is enough to follow the thread.
            if (thread)
                followsThread = std::any_of(thread->cbegin(), thread->cend(), [&](const ChatMessage &earlier) {
                    return earlier.id != message.id && (earlier.isOwn || earlier.senderID == accountID);
                });
            guard();
        }

        // Stays empty when the settings were neither cached nor fetched, which the log shows as
        // "unavailable".
        std::optional<GoogleNotificationSettings> spaceSettings;
        if (const auto found = settings.constFind(message.spaceID); found != settings.cend())
            spaceSettings = *found;
        // Records what the decision rests on, without text, sender or ID of the message. It is
        // written even when there is no notification centre to post to.
        qCInfo(lcNotifications,
               "alert check: kind=%s level=%s mute=%s read=%s reply=%s mention=%s follows=%s",
               qPrintable(Conversation::kindText(incoming.conversation.kind)), levelName(spaceSettings).constData(),
               muteName(spaceSettings).constData(), truth(isRead), message.isThreadReply ? "true" : "false",
               message.mentionsCaller == true ? "true" : "false", truth(followsThread));

        if (notifications) {
            GoogleNotificationContext context;
            context.enabled = model->notificationsEnabled();
            context.verifiedLiveEvent = true;
            context.bootstrap = false;
            context.isRead = isRead;
            context.mentionsCaller = message.mentionsCaller;
            context.followsThread = followsThread;
            co_await notifications->post(message, incoming.conversation, spaceSettings, context,
                                         model->notificationPreviews());
        }
        // The next round uses the model again, so the session is checked after the post too.
        guard();
    }
}

} // namespace orvane
