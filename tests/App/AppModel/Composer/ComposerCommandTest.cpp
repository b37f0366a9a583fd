/*
 * Checks how composer text becomes a command, first in the parser alone and then in the model that
 * runs it. Running gives false for ordinary text, which is left as it is, and true for text that
 * was handled, whether the draft was cleared by a command that ran or kept because it was refused.
 * What the model offers also depends on the windows its environment can show, and on whether the
 * palette is open or the user is signing out.
 */
#include "../ModelTestSupport.h"

#include "App/AppModel/Composer/ComposerCommand.h"

using namespace orvane;
using namespace orvane::modeltest;

namespace {

TEST(ComposerCommand, ParsesTheWordInAnyCaseAndTrimsTheArgument) {
    using Parsed = ComposerCommand::Parsed;
    // The slash must be the first character, but white space may follow it, so "/ help" parses and
    // " /help" does not. The argument loses the white space at its ends, U+3000 included, while
    // the double space inside "quarterly  budget" stays.
    const struct {
        QString text;
        std::optional<Parsed> parsed;
    } cases[] = {
        {"/help", Parsed{ComposerCommand::help, ""}},
        {"/HELP", Parsed{ComposerCommand::help, ""}},
        {"/ help", Parsed{ComposerCommand::help, ""}},
        {"/new", Parsed{ComposerCommand::new_, ""}},
        {"/search   quarterly  budget ", Parsed{ComposerCommand::search, "quarterly  budget"}},
        {"/search\nbudget", Parsed{ComposerCommand::search, "budget"}},
        {"/meet \u3000", Parsed{ComposerCommand::meet, ""}},
        {" /help", std::nullopt},
        {"/", std::nullopt},
        {"/  ", std::nullopt},
        {"/unknown", std::nullopt},
        {"/path/to/file", std::nullopt},
        {"help", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ComposerCommand::parse(c.text), c.parsed) << c.text.toStdString();
    // The lookup by raw value is case-sensitive, so accepting /HELP is the work of parse.
    EXPECT_EQ(ComposerCommand::fromRawValue("Help"), std::nullopt);
}

class ComposerCommands : public ModelTest {
protected:
    // Runs while the fixture is constructed, after ModelTest itself. Tests that need a fresh or
    // different model declare a local one that hides this.
    std::unique_ptr<AppModel> model = composingModel();

    std::unique_ptr<AppModel> composingModel() {
        auto model = makeModel();
        model->setAccount(account());
        model->setConversations({conversation("spaces/A")});
        model->setSelectedID(QStringLiteral("spaces/A"));
        return model;
    }
};

TEST_F(ComposerCommands, RunsClearsOrKeepsTheDraftAsEachCommandSays) {
    const QString unknown = QStringLiteral("That command isn’t available here. Type /help for Velquor commands, or use "
                                           "Google Chat for app commands. Put a space before / to send it as text.");
    const struct {
        QString draft;
        bool handled;
        QString draftAfter;
        std::optional<QString> issue;
        // The one flag the command raises; null means that all three flags checked below must stay
        // false.
        const bool &(AppModel::*shown)() const;
    } cases[] = {
        {"hello /help", false, "hello /help", std::nullopt, nullptr},
        {" /help", false, " /help", std::nullopt, nullptr},
        {"/help", true, "", std::nullopt, &AppModel::composerHelp},
        {"/HELP", true, "", std::nullopt, &AppModel::composerHelp},
        {"/meet", true, "", std::nullopt, &AppModel::meetingSheet},
        {"/new", true, "", std::nullopt, &AppModel::newDMSheet},
        {"/help me", true, "/help me", "/help doesn’t take additional text. Your draft has been kept.", nullptr},
        {"/new  x", true, "/new  x", "/new doesn’t take additional text. Your draft has been kept.", nullptr},
        {"/", true, "/", unknown, nullptr},
        {"/unknown", true, "/unknown", unknown, nullptr},
        {"/path/to/file", true, "/path/to/file", unknown, nullptr},
    };
    for (const auto &c : cases) {
        // A new model for each case, since an open sheet or an issue would carry over into the
        // next one.
        auto model = composingModel();
        model->setDraftText(c.draft);
        EXPECT_EQ(model->runComposerCommand(), c.handled) << c.draft.toStdString();
        EXPECT_EQ(model->draftText(), c.draftAfter) << c.draft.toStdString();
        EXPECT_EQ(model->issue(), c.issue) << c.draft.toStdString();
        for (auto flag : {&AppModel::composerHelp, &AppModel::meetingSheet, &AppModel::newDMSheet})
            EXPECT_EQ((*model.*flag)(), flag == c.shown) << c.draft.toStdString();
    }
}

TEST_F(ComposerCommands, SearchClearsTheDraftAndSearchesTheSelectedConversation) {
    // The space is cleared and a message selected first, so that both values found afterwards must
    // have been set by the command.
    model->setSearchSpace(std::nullopt);
    model->setSelectedSearchMessage(message("spaces/A/messages/1"));
    model->setDraftText(QStringLiteral("/search   quarterly  budget "));

    EXPECT_TRUE(model->runComposerCommand());
    EXPECT_EQ(model->draftText(), QString());
    EXPECT_EQ(model->searchText(), QStringLiteral("quarterly  budget"));
    EXPECT_EQ(model->searchSpace(), QStringLiteral("spaces/A"));
    EXPECT_TRUE(model->searchVisible());
    EXPECT_EQ(model->selectedSearchMessage(), std::nullopt);
    EXPECT_TRUE(model->searchTask.has_value());
}

TEST_F(ComposerCommands, AnOpenPaletteOrSigningOutSwallowsTheCommandUnchanged) {
    for (auto block : {&AppModel::setPalette, &AppModel::setSigningOut}) {
        auto model = composingModel();
        (*model.*block)(true);
        model->setDraftText(QStringLiteral("/help"));
        const quint64 revision = model->composerRevision;
        // True means handled here, not run: the flag stays down, and the unchanged revision shows
        // that the draft was not even written again with the same text.
        EXPECT_TRUE(model->runComposerCommand());
        EXPECT_EQ(model->draftText(), QStringLiteral("/help"));
        EXPECT_EQ(model->composerRevision, revision);
        EXPECT_FALSE(model->composerHelp());
    }
}

TEST_F(ComposerCommands, AnAlreadyShownSheetStaysWithoutANotification) {
    model->setMeetingSheet(true);
    // A command that succeeds leaves an earlier issue standing.
    model->setIssue(QStringLiteral("earlier"));
    // The spy is made after the sheet was opened, so it counts only what the command does.
    auto meetingSheet = spy(*model, &AppModel::meetingSheetChanged);
    model->setDraftText(QStringLiteral("/meet"));

    EXPECT_TRUE(model->runComposerCommand());
    EXPECT_TRUE(model->meetingSheet());
    EXPECT_EQ(meetingSheet->count(), 0);
    EXPECT_EQ(model->draftText(), QString());
    EXPECT_EQ(model->issue(), QStringLiteral("earlier"));
}

TEST_F(ComposerCommands, ACommandWhoseWindowCannotShowIsNoCommandAndItsFlagNeverStaysSet) {
    AppModelEnvironment shell = environment();
    // This shell can show the command palette and none of the sheets, so /meet, /new and /search
    // must be refused with the draft kept.
    shell.windows = AppWindow::commandPalette;
    auto model = makeModel(shell);
    model->setAccount(account());
    model->setConversations({conversation("spaces/A")});
    model->setSelectedID(QStringLiteral("spaces/A"));
    for (const QString &draft : {QStringLiteral("/meet"), QStringLiteral("/new"), QStringLiteral("/search budget")}) {
        // Cleared on each pass, so the issue found below belongs to this draft and not to the one
        // before.
        model->setIssue(std::nullopt);
        model->setDraftText(draft);
        EXPECT_TRUE(model->runComposerCommand());
        EXPECT_EQ(model->draftText(), draft);
        EXPECT_TRUE(model->issue().has_value());
        EXPECT_FALSE(model->meetingSheet() || model->newDMSheet() || model->searchVisible());
    }
    // However a flag is written, it goes back at once.
    model->openSearch(true);
    model->setMeetingSheet(true);
    model->setJoinSheet(true);
    model->setNewDMSheet(true);
    EXPECT_FALSE(model->searchVisible() || model->meetingSheet() || model->joinSheet() || model->newDMSheet());
    model->setPalette(true);
    EXPECT_TRUE(model->palette());
    // Help and attach stay on offer in a shell with nothing but the palette, while meet, whose
    // sheet cannot show, does not.
    EXPECT_TRUE(model->offersCommand(ComposerCommand::help));
    EXPECT_TRUE(model->offersCommand(ComposerCommand::attach));
    EXPECT_FALSE(model->offersCommand(ComposerCommand::meet));
}

} // namespace
