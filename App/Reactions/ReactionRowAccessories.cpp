/*
 * Fills the service callbacks through which message rows toggle reactions and obtain their
 * reaction widgets. The lambdas hold the model and clock by reference, so both must outlive every
 * copy of these callbacks.
 */
#include "App/Reactions/ReactionRowAccessories.h"

#include "App/AppModel/AppModel.h"
#include "App/Reactions/ReactionPicker.h"
#include "App/Reactions/ReactionPill.h"
#include "App/Timeline/Row/MessageRowServices.h"

namespace orvane {

void lendReactionAccessories(MessageRowServices &services, AppModel &model, Clock &clock) {
    services.toggleReaction = [&model](QString emoji, ChatMessage message) {
        return model.toggleReaction(std::move(emoji), std::move(message));
    };
    services.accessories.reactionPill = [&model, &clock](const ChatMessage &message, const MessageReaction &reaction,
                                                         double textScale, QWidget *shown, QWidget *parent) -> QWidget * {
        // The cast gives null for a null `shown` or another kind of widget, and a new pill is made
        // then. A pill that is reused keeps its present parent, and `parent` is ignored.
        if (auto *pill = qobject_cast<ReactionPill *>(shown)) {
            pill->setValue(message, reaction, textScale);
            return pill;
        }
        return new ReactionPill(model, clock, message, reaction, textScale, parent);
    };
    services.accessories.reactionPicker = [](const ChatMessage &message, std::function<void(QString)> choose,
                                             std::function<void()> close, QWidget *parent) -> QWidget * {
        return new ReactionPicker(message, std::move(choose), std::move(close), parent);
    };
}

} // namespace orvane
