#pragma once

#include "App/AppModel/Reactions/ReactionChatService.h"
#include "App/Timeline/TimelineTestSupport.h"
#include "App/Widgets/TextLinkButton.h"

#include <QLabel>

namespace orvane::reactiontest {

using namespace timelinetest;

inline const QString kSpace = QStringLiteral("spaces/A");
inline const QString kMessageID = QStringLiteral("spaces/A/messages/1");

inline ReactionParticipant person(const QString &id, const QString &name) {
    ChatMember user;
    user.id = QStringLiteral("users/") + id;
    user.name = name;
    return {QStringLiteral("r-") + id, user};
}

// The texts a widget shows now, labels and text buttons, in creation order.
inline QStringList visibleTexts(const QWidget &widget) {
    QStringList texts;
    for (const QWidget *child : widget.findChildren<QWidget *>()) {
        if (!child->isVisibleTo(&widget))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(child); label && !label->text().isEmpty())
            texts.append(label->text());
        else if (const auto *button = qobject_cast<const TextLinkButton *>(child))
            texts.append(button->text());
    }
    return texts;
}

// A signed-in session of the model over a scripted back end and a real cache whose conversation
// kSpace holds a valid lease, with the timeline's pinned zone and language.
class ReactionViewTest : public TimelineTest {
protected:
    ReactionViewTest() {
        chat = std::make_shared<modeltest::ReactionChatService>(false);
        cache = openRepository();
        model->service = chat;
        model->repository = cache;
        model->setAccount(account());
        runTask(cache->validateLease(kSpace, std::nullopt, clock.wallNow()));
        chat->serverMessages.insert(kMessageID, message(kMessageID));
    }

    // Runs what the virtual clock woke.
    void wait(double seconds) {
        clock.advance(seconds);
        runPendingEvents();
    }

    std::shared_ptr<modeltest::ReactionChatService> chat;
    std::shared_ptr<EncryptedRepository> cache;
};

} // namespace orvane::reactiontest
