/*
 * Runs a draft that starts with a slash as a command. The result tells the caller whether the
 * draft was taken as a command attempt, not whether anything ran: a refused command also returns
 * true. All refusals come before the draft is cleared, so refused text stays in the composer.
 */
#include "App/AppModel/AppModel.h"

#include "App/AppModel/Composer/ComposerCommand.h"

namespace orvane {

namespace {

void raise(AppModel &model, void (AppModel::*setter)(bool), bool current) {
    // An open sheet stays open without a change notification.
    if (!current)
        (model.*setter)(true);
}

} // namespace

bool AppModel::offersCommand(ComposerCommand command) const {
    switch (command.value()) {
    case ComposerCommand::meet:
        return canShow(AppWindow::meetingSheet);
    case ComposerCommand::search:
        return canShow(AppWindow::search);
    case ComposerCommand::new_:
        return canShow(AppWindow::newDMSheet);
    // These two depend on no window, so they are offered at any time.
    case ComposerCommand::attach:
    case ComposerCommand::help:
        break;
    }
    return true;
}

bool AppModel::runComposerCommand() {
    // Only the very first character counts, so " /meet" is not a command, as the hint below tells
    // the user.
    if (!m_draftText.startsWith(QLatin1Char('/')))
        return false;
    // Still true: the slash text is neither run nor handed back as ordinary text, and the draft
    // stays.
    if (m_palette || m_signingOut)
        return true;
    const std::optional<ComposerCommand::Parsed> parsed = ComposerCommand::parse(m_draftText);
    if (!parsed || !offersCommand(parsed->command)) {
        setIssue(QStringLiteral("That command isn’t available here. Type /help for Velquor commands, or use "
                                "Google Chat for app commands. Put a space before / to send it as text."));
        return true;
    }
    const ComposerCommand command = parsed->command;
    // Must come before the argument check, since search alone accepts text: "/search budget plan"
    // searches for "budget plan", and a bare "/search" sets an empty search text.
    if (command == ComposerCommand::search) {
        setDraftText(QString());
        setSearchText(parsed->argument);
        openSearch(false);
        return true;
    }
    // The argument arrives trimmed, so "/meet now" is refused while "/meet" with trailing spaces
    // passes.
    if (!parsed->argument.isEmpty()) {
        setIssue(QLatin1Char('/') + command.rawValue() +
                 QStringLiteral(" doesn’t take additional text. Your draft has been kept."));
        return true;
    }
    setDraftText(QString());
    switch (command.value()) {
    case ComposerCommand::meet:
        raise(*this, &AppModel::setMeetingSheet, m_meetingSheet);
        break;
    case ComposerCommand::attach:
        chooseAttachment();
        break;
    case ComposerCommand::new_:
        raise(*this, &AppModel::setNewDMSheet, m_newDMSheet);
        break;
    case ComposerCommand::help:
        raise(*this, &AppModel::setComposerHelp, m_composerHelp);
        break;
    // Already handled above; listed so that the switch names every case.
    case ComposerCommand::search:
        break;
    }
    return true;
}

} // namespace orvane
