/*
 * Decides whether an incoming message becomes a desktop notification, hands it over and turns a
 * click on it back into a call of `onOpen`. A post passes the user's switch, the policy, the
 * memory of delivered messages and the desktop's permission before a detached task adds the
 * notification. Two marks guard against late results: `m_generation` grows with each switch or
 * reset, so that work begun earlier notices it after an await, while `m_session` travels inside
 * the notification and is compared when it is clicked. Coroutines hold a QPointer to the object,
 * since it may be destroyed while they wait.
 */
#include "App/AppModel/Notifications/ChatNotifications.h"

#include "Google/GoogleNotificationPolicy.h"
#include "Platform/Clock.h"
#include "Platform/Logging.h"
#include "Platform/TaskHandle.h"
#include "Platform/Text.h"
#include "Platform/UserDefaults.h"
#include "Platform/Uuid.h"

#include <QMetaType>
#include <QPointer>

namespace orvane {

namespace {

const QString kEnabledKey = QStringLiteral("notificationsEnabled");

// A permission not read yet is an empty optional, which equals neither value and so gives false.
bool mayShow(const std::optional<NotificationAuthorization> &authorization) {
    return authorization == NotificationAuthorization::authorized ||
           authorization == NotificationAuthorization::provisional;
}

// The entry of the click's user info when it is text.
std::optional<QString> textEntry(const QVariantMap &userInfo, const QString &key) {
    // A missing key yields an invalid QVariant, whose type is not QString either. The type is
    // tested before toString() because that would convert: a number 5 would pass as "5".
    const QVariant value = userInfo.value(key);
    if (value.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return value.toString();
}

} // namespace

// Notifications are off until a stored preference says otherwise. The session ID is new for each
// object, so a click on a notification left by an earlier run does not match it.
ChatNotifications::ChatNotifications(UserDefaults &defaults, NotificationCenter &center, Clock &clock, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_center(center), m_clock(clock),
      m_enabled(defaults.boolValue(kEnabledKey).value_or(false)),
      m_permissionDescription(QStringLiteral("Permission has not been checked.")), m_session(newUuidString()) {
    m_center.setResponseHandler([this](NotificationResponse response) { respond(response); });
}

ChatNotifications::~ChatNotifications() {
    // The handler captures `this`, and the centre outlives this object, so it must be taken out
    // here.
    m_center.setResponseHandler({});
}

QString ChatNotifications::describe(NotificationAuthorization status) {
    switch (status) {
    case NotificationAuthorization::notDetermined:
        return QStringLiteral("Turn on notifications to ask the desktop for permission.");
    case NotificationAuthorization::denied:
        return QStringLiteral("Blocked by the desktop. Allow Velquor in the desktop's settings → Notifications.");
    case NotificationAuthorization::authorized:
        return QStringLiteral("Allowed by the desktop.");
    case NotificationAuthorization::provisional:
        return QStringLiteral("Quiet notifications are allowed by the desktop.");
    case NotificationAuthorization::unavailable:
        break;
    }
    // Shared by `unavailable` and any value outside the enumerators.
    return QStringLiteral("Desktop notification permission is unavailable.");
}

// The cheap checks come first, and the permission is read only for a message that the policy lets
// through. All state that can change during that read is checked again after it.
QCoro::Task<void> ChatNotifications::post(ChatMessage message, Conversation conversation,
                                          std::optional<GoogleNotificationSettings> settings,
                                          GoogleNotificationContext context, bool showsPreview) {
    if (!m_enabled || message.spaceID != conversation.id ||
        !GoogleNotificationPolicy::isMessageName(message.id, message.spaceID))
        co_return;
    // The policy and the pruning below judge by the same moment.
    const Timestamp now = m_clock.wallNow();
    if (!GoogleNotificationPolicy::shouldNotify(message, conversation.kind, settings, context, now))
        co_return;
    // Pruned here rather than by a timer: only messages of the last ten minutes can come again.
    m_delivered.removeIf(
        [now](const auto &entry) { return now.secondsSince(entry.value()) > kDeliveredMemorySeconds; });
    if (m_delivered.contains(message.id))
        co_return;

    QPointer self(this);
    // Taken before the await: a switch or reset during the permission read changes the member, and
    // the post is then dropped.
    const qint64 generation = m_generation;
    if (!m_authorization) {
        co_await refreshAuthorization();
        if (!self || self->m_generation != generation)
            co_return;
    }
    // Two posts of one message can both wait for the first permission read. The one that resumes
    // first records the message, and the other stops here.
    if (!self->m_enabled || self->m_delivered.contains(message.id) || !mayShow(self->m_authorization))
        co_return;
    // Recorded before the add, so that a second post of the message meanwhile stops.
    self->m_delivered.insert(message.id, message.createdAt);
    // The desktop answers in its own time: a slow or hung server holds up nothing that posts, and
    // a late answer is still followed up.
    TaskHandle::start([self, request = self->request(message, conversation, showsPreview), generation](CancelToken) {
        return add(self, request, generation);
    }).detach();
}

// Static and given a QPointer, so it can go on after the object is destroyed. The generation is
// the one seen by the post, not the one at the time of the answer.
QCoro::Task<void> ChatNotifications::add(QPointer<ChatNotifications> self, NotificationRequest request,
                                         qint64 generation) {
    NotificationCenter &center = self->m_center;
    // Kept aside because the request is moved away below, while the identifier is still needed to
    // forget or withdraw the notification.
    const QString identifier = request.identifier;
    bool added = true;
    try {
        co_await center.add(std::move(request));
    } catch (...) {
        // Only noted here; the object must be found alive before the failure can be recorded in
        // it.
        added = false;
    }
    if (!self)
        co_return;
    if (!added) {
        // Forgotten again, so that a later post of the same message can try once more.
        self->m_delivered.remove(identifier);
        self->setFailure(QStringLiteral("A notification could not be delivered."));
    }
    // A reset or a switch-off while it was being added: it must not stay on screen.
    if (self->m_generation != generation || !self->m_enabled)
        self->m_center.removeNotifications({identifier});
}

// The message ID serves as identifier, the same key as in `m_delivered`. Without a preview neither
// the conversation's title nor the text appears, though the IDs for the click are still carried in
// the user info.
NotificationRequest ChatNotifications::request(const ChatMessage &message, const Conversation &conversation,
                                               bool showsPreview) const {
    NotificationRequest request;
    request.identifier = message.id;
    if (showsPreview) {
        request.title = conversation.title;
        request.body = message.text.isEmpty() ? QStringLiteral("New message")
                                              : text::prefixCharacters(message.text, kPreviewCharacters);
    } else {
        request.title = QStringLiteral("Velquor");
        request.body = QStringLiteral("You have a new message.");
    }
    request.sound = true;
    request.categoryIdentifier = QString::fromLatin1(kCategoryIdentifier);
    // respond() reads these three keys back and ignores the click if one is missing or is not
    // text.
    request.userInfo = {{QStringLiteral("spaceID"), message.spaceID},
                        {QStringLiteral("messageID"), message.id},
                        {QStringLiteral("session"), m_session}};
    return request;
}

// The new generation stops posts and permission requests still waiting, and the new session ID
// makes clicks on older notifications void.
void ChatNotifications::reset() {
    ++m_generation;
    m_delivered.clear();
    m_session = newUuidString();
    m_center.removeAllNotifications();
}

QCoro::Task<void> ChatNotifications::refreshAuthorization() {
    QPointer self(this);
    NotificationCenter &center = m_center;
    // The object may be gone when the answer comes, hence the test before any member is written.
    const NotificationAuthorization status = co_await center.authorizationStatus();
    if (!self)
        co_return;
    self->m_authorization = status;
    qCInfo(lcNotifications,
           "desktop permission: %d (-1 unavailable, 0 undetermined, 1 denied, 2 allowed, 3 provisional); "
           "preference on: %s",
           int(status), self->m_enabled ? "true" : "false");
    const QString description = describe(status);
    // Different reads often give the same line; the signal is sent only when the text differs.
    if (description != self->m_permissionDescription) {
        self->m_permissionDescription = description;
        Q_EMIT self->permissionDescriptionChanged();
    }
}

QCoro::Task<bool> ChatNotifications::setEnabled(bool wanted) {
    // Outdates requests already under way. From 0, switching on takes 1; switching off meanwhile
    // makes it 2 and its reset 3, so the desktop's answer to the first finds 3 instead of 1 and is
    // dropped.
    const qint64 generation = ++m_generation;
    setFailure(std::nullopt);
    if (!wanted) {
        store(false);
        reset();
        co_return false;
    }
    QPointer self(this);
    NotificationCenter &center = m_center;
    // Three outcomes: empty when asking failed, false when the desktop refused, true when it
    // agreed. Only the first sets a failure; a refusal is shown by the permission line.
    std::optional<bool> granted;
    try {
        granted = co_await center.requestAuthorization();
    } catch (const std::exception &error) {
        qCWarning(lcNotifications) << "Notification permission could not be asked:" << error.what();
    }
    if (!self)
        co_return false;
    if (self->m_generation != generation)
        co_return self->m_enabled;
    if (!granted) {
        self->store(false);
        self->setFailure(QStringLiteral("The desktop could not enable notifications. Try again from Settings."));
        co_return false;
    }
    self->store(*granted);
    co_await self->refreshAuthorization();
    // Returns the local answer, as the object may have been destroyed during the refresh.
    co_return *granted;
}

// Accepts only the default action with complete user info and a message name that fits its space.
// The session is checked later, in the queued call, so a reset between the click and that call
// still voids it. With `this` as context, Qt drops the call if the object is destroyed first.
void ChatNotifications::respond(const NotificationResponse &response) {
    if (response.actionIdentifier != QLatin1String(NotificationResponse::kDefaultAction))
        return;
    const std::optional<QString> spaceID = textEntry(response.userInfo, QStringLiteral("spaceID"));
    const std::optional<QString> messageID = textEntry(response.userInfo, QStringLiteral("messageID"));
    const std::optional<QString> session = textEntry(response.userInfo, QStringLiteral("session"));
    if (!spaceID || !messageID || !session || !GoogleNotificationPolicy::isMessageName(*messageID, *spaceID))
        return;
    // Decided on a later turn of the event loop, against the state of that moment.
    QMetaObject::invokeMethod(
        this,
        [this, spaceID = *spaceID, messageID = *messageID, session = *session, token = response.activationToken] {
            if (!m_enabled || session != m_session || !onOpen)
                return;
            onOpen(spaceID, messageID, token);
        },
        Qt::QueuedConnection);
}

// The member is set before the signal, so receivers read the new value. The preference is written
// even when unchanged.
void ChatNotifications::store(bool enabled) {
    const bool changed = enabled != m_enabled;
    m_enabled = enabled;
    m_defaults.setBool(kEnabledKey, enabled);
    if (changed)
        Q_EMIT enabledChanged();
}

// An empty value clears the failure; setting the same one again sends no signal.
void ChatNotifications::setFailure(std::optional<QString> failure) {
    if (failure == m_failure)
        return;
    m_failure = std::move(failure);
    Q_EMIT failureChanged();
}

} // namespace orvane
