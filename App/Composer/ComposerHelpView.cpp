/*
 * Builds the whole help dialog in its constructor: a title, a note on mentions, a row for each
 * command on offer, a closing note and the button. The model is consulted during construction and
 * not stored, so a dialog that stays open does not follow later changes in what is offered.
 */
#include "App/Composer/ComposerHelpView.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Composer/ComposerCommand.h"
#include "App/Theme/HierarchicalStyle.h"
#include "App/Theme/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kWidth = 440;
constexpr int kCommandColumnWidth = 80;

// Plain text keeps characters such as "<" from being read as markup. The secondary colour is
// worked out once, from the parent's appearance at the time of the call, and is then fixed in the
// label's palette.
QLabel *label(const QString &text, const QFont &font, bool secondary, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, hierarchicalColor(Hierarchy::secondary, appearanceOf(parent)));
        label->setPalette(palette);
    }
    return label;
}

} // namespace

ComposerHelpView::ComposerHelpView(const AppModel &model, QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("A few shortcuts"));
    setWindowModality(Qt::WindowModal);
    // Takes the main window's light or dark palette.
    setAttribute(Qt::WA_WindowPropagation);
    // With the width fixed, the wrapping labels decide how tall the dialog gets.
    setFixedWidth(kWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(16);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->addWidget(label(QStringLiteral("A few shortcuts"), systemFont(17, QFont::DemiBold), false, this));
    stack->addWidget(label(QStringLiteral("Type @ to mention a member. In a group or space, @all notifies everyone. "
                                          "Choose a name with \u2191 \u2193 and Return or Tab."),
                           systemFont(12), true, this));
    for (ComposerCommand::Case value : ComposerCommand::allCases) {
        const ComposerCommand command(value);
        if (!model.offersCommand(command))
            continue;
        auto *row = new QHBoxLayout;
        auto *name = label(QLatin1Char('/') + command.rawValue(), monospacedSystemFont(13), false, this);
        // Each row is a layout of its own, so the shared fixed width is what lines up the
        // descriptions. The stretch factor of 1 gives the description the remaining width.
        name->setFixedWidth(kCommandColumnWidth);
        // Gives each name label an object name made from its command, by which findChild can reach
        // it.
        name->setObjectName(QStringLiteral("command-") + command.rawValue());
        row->addWidget(name, 0, Qt::AlignTop);
        row->addWidget(label(command.suggestionDetail(), systemFont(13), true, this), 1, Qt::AlignTop);
        // Hands the row to the stack, which owns it from here on. The labels belong to the dialog
        // already.
        stack->addLayout(row);
    }
    stack->addWidget(label(QStringLiteral("These commands run in Velquor. Use Google Chat for commands from installed "
                                          "apps. To send text starting with a slash, put a space before it."),
                           systemFont(10), true, this));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setDefault(true);
    done->setAutoDefault(true);
    // accept() hides the dialog and reports it as accepted. Nothing here asks for deletion on
    // close, so it lives on until its parent or creator deletes it.
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    stack->addLayout(buttons);
}

} // namespace orvane
