/*
 * Decides whether a message alerts and whether message names are well formed. shouldNotify() is a
 * chain of refusals: first the caller's context, then the message itself, its age, the mute
 * setting and last the level. Absent settings and unknown setting texts refuse. isMessageName()
 * stands apart and uses isSafeIdentifier() for both ids. No state is kept between calls.
 */
#include "Google/GoogleNotificationPolicy.h"

#include <QChar>
#include <QStringList>

namespace orvane {

namespace {

// In seconds.
constexpr double kLongestAge = 120;

bool contextAllows(const ChatMessage &message, const GoogleNotificationContext &context) {
    if (!context.enabled || !context.verifiedLiveEvent || context.bootstrap)
        return false;
    // Without a read state only a reply that mentions the user can be told apart as new.
    if (!context.isRead)
        return message.isThreadReply && context.mentionsCaller == true;
    return !*context.isRead;
}

bool forbiddenScalar(char32_t scalar) {
    if ((scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85)
        return true;
    switch (QChar::category(scalar)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return true;
    default:
        return false;
    }
}

} // namespace

bool GoogleNotificationPolicy::shouldNotify(const ChatMessage &message, Conversation::Kind kind,
                                            const std::optional<GoogleNotificationSettings> &settings,
                                            const GoogleNotificationContext &context, Timestamp now) {
    using Level = GoogleNotificationSettings::Level;
    if (!contextAllows(message, context))
        return false;
    if (message.isOwn || message.isDeleted || message.delivery != ChatMessage::Delivery::confirmed)
        return false;
    if (message.senderID.isEmpty() || message.id.isEmpty() || message.spaceID.isEmpty())
        return false;
    const double age = now.secondsSince(message.createdAt);
    // Written as a negated range so that a NaN age is refused too. A message 120 seconds old still
    // passes; one dated in the future does not.
    if (!(age >= 0 && age <= kLongestAge))
        return false;
    // An unknown text gives an empty optional, which differs from unmuted, so it refuses just as
    // muted and unspecified do.
    if (!settings || GoogleNotificationSettings::muteFromText(settings->muteSetting)
                         != GoogleNotificationSettings::Mute::unmuted)
        return false;
    const std::optional<Level> level = GoogleNotificationSettings::levelFromText(settings->notificationSetting);
    if (!level)
        return false;

    // An absent optional does not equal true, so "cannot tell" counts as no.
    const bool relevant = context.mentionsCaller == true
        || (message.isThreadReply && context.followsThread == true);
    // A direct conversation alerts only at the level "all"; a mention makes no difference here.
    if (kind == Conversation::Kind::direct)
        return *level == Level::all;
    switch (*level) {
    case Level::all:
    case Level::mainConversations:
        // Messages outside threads always pass at these two levels, while a reply needs a mention
        // or a followed thread.
        return message.isThreadReply ? relevant : true;
    case Level::forYou:
        return relevant;
    case Level::unspecified:
    case Level::off:
        return false;
    }
    return false;
}

bool GoogleNotificationPolicy::isMessageName(const QString &messageName, const QString &spaceName) {
    // Empty parts are kept so that a stray slash changes the count: "spaces/A/" has three parts
    // and is refused.
    const QStringList space = spaceName.split(u'/', Qt::KeepEmptyParts);
    if (space.size() != 2 || space[0] != u"spaces")
        return false;
    const QStringList message = messageName.split(u'/', Qt::KeepEmptyParts);
    if (message.size() != 4 || message[0] != u"spaces" || message[1] != space[1] || message[2] != u"messages")
        return false;
    return isSafeIdentifier(space[1]) && isSafeIdentifier(message[3]);
}

bool GoogleNotificationPolicy::isSafeIdentifier(QStringView segment) {
    if (segment.isEmpty() || segment == u"." || segment == u"..")
        return false;
    // Goes by whole code points, because half of a surrogate pair would not show the character's
    // real category.
    for (const char32_t scalar : segment.toUcs4()) {
        if (scalar == u'?' || scalar == u'#' || scalar == u'\\' || forbiddenScalar(scalar))
            return false;
    }
    return true;
}

} // namespace orvane
