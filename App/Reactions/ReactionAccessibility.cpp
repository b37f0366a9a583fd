/*
 * Supplies the accessible interfaces for emoji cells and reaction pills. Once install() has
 * registered the factory, Qt calls it with an object and a class name, and it answers with the
 * matching interface. Both interfaces share a base that turns the press action into a click, and
 * each adds what its widget alone offers.
 */
#include "App/Reactions/ReactionAccessibility.h"

#include "App/Reactions/EmojiChoice.h"
#include "App/Reactions/ReactionPill.h"

#include <QAccessibleWidget>

namespace orvane {

namespace {

// A button whose press is its click; pressing is what a cell or a pill is for.
class ReactionButtonAccessible : public QAccessibleWidget {
public:
    explicit ReactionButtonAccessible(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    // Names offered here must be ones doAction() recognises; the base class's own actions follow
    // and are passed back to it there.
    [[nodiscard]] QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    // Goes through click(), so the button's usual signals fire as for a mouse click, and a
    // disabled button does nothing.
    void doAction(const QString &actionName) override {
        if (actionName == pressAction())
            static_cast<QAbstractButton *>(widget())->click();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

class EmojiChoiceAccessible final : public ReactionButtonAccessible {
public:
    explicit EmojiChoiceAccessible(EmojiChoice *cell) : ReactionButtonAccessible(cell) {}

    // The value is asked of the cell at each reading, so it follows setChoice(); other kinds of
    // text, such as the name, come from the base class.
    [[nodiscard]] QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value)
            return static_cast<EmojiChoice *>(widget())->accessibleValue();
        return ReactionButtonAccessible::text(type);
    }
};

class ReactionPillAccessible final : public ReactionButtonAccessible {
public:
    explicit ReactionPillAccessible(ReactionPill *pill) : ReactionButtonAccessible(pill) {}

    [[nodiscard]] QStringList actionNames() const override {
        return ReactionButtonAccessible::actionNames() << QString::fromUtf8(ReactionAccessibility::kShowDetailsAction);
    }
    void doAction(const QString &actionName) override {
        if (actionName == QString::fromUtf8(ReactionAccessibility::kShowDetailsAction))
            static_cast<ReactionPill *>(widget())->showReactionDetails();
        else
            ReactionButtonAccessible::doAction(actionName);
    }
};

// A null result means "not mine" and lets Qt try elsewhere. The casts rest on the class name
// having matched, and the names are taken from the meta-objects so that they include the
// namespace.
QAccessibleInterface *reactionFactory(const QString &className, QObject *object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String(EmojiChoice::staticMetaObject.className()))
        return new EmojiChoiceAccessible(static_cast<EmojiChoice *>(object));
    if (className == QLatin1String(ReactionPill::staticMetaObject.className()))
        return new ReactionPillAccessible(static_cast<ReactionPill *>(object));
    return nullptr;
}

} // namespace

// The static's initialiser runs once however many widgets are made, even if the first calls
// coincide.
void ReactionAccessibility::install() {
    static const bool installed = [] {
        QAccessible::installFactory(reactionFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace orvane
