/*
 * Checks when the composer's text reaches the draft store and how a failure is reported.
 * saveDraftNow returns false and sets an issue while the session holds, whereas flushDraft lets
 * the exception out and sets none. The last test covers setSelectionLoading, which ignores a
 * selection version other than the current one.
 */
#include "../ConversationTestSupport.h"

namespace orvane::modeltest {
namespace {

const QString kA = QStringLiteral("spaces/A");

class DraftSavingTest : public ConversationTest {};

TEST_F(DraftSavingTest, SavingNowStoresTheComposerAndReportsAFailureOnlyWhileTheSessionHolds) {
    EXPECT_TRUE(runTask(model->saveDraftNow()));

    model->setSelectedID(kA);
    model->setDraftText("typed");
    EXPECT_TRUE(runTask(model->saveDraftNow()));
    EXPECT_EQ(storedDraftText(kA), "typed");

    model->repository = brokenRepository();
    EXPECT_FALSE(runTask(model->saveDraftNow()));
    EXPECT_EQ(model->issue(), "Your draft could not be saved.");

    model->setIssue(std::nullopt);
    Started<bool> saving(model->saveDraftNow());
    // Raised between the start of the save and its result: the failure is still returned, but no
    // longer shown as an issue.
    ++model->sessionVersion;
    EXPECT_FALSE(saving.result());
    EXPECT_FALSE(model->issue());
}

TEST_F(DraftSavingTest, FlushingAtQuitPassesAFailureOnAndWithoutACacheSucceeds) {
    model->setSelectedID(kA);
    model->setDraftText("last words");
    runTask(model->flushDraft());
    EXPECT_EQ(storedDraftText(kA), "last words");

    model->repository = brokenRepository();
    EXPECT_THROW(runTask(model->flushDraft()), std::exception);
    EXPECT_FALSE(model->issue());

    model->repository.reset();
    EXPECT_NO_THROW(runTask(model->flushDraft()));
}

TEST_F(DraftSavingTest, EndingASelectionsLoadingRecordsOnlyAnIssueItCaused) {
    const qint64 session = model->sessionVersion;
    model->setIsLoadingConversation(true);
    model->selectionIssue = QStringLiteral("earlier");
    // A version one ahead belongs to another selection, so the loading flag must stay on.
    model->setSelectionLoading(session, model->repository, model->selectionVersion + 1, std::nullopt);
    EXPECT_TRUE(model->isLoadingConversation());

    model->setSelectionLoading(session, model->repository, model->selectionVersion, std::nullopt);
    EXPECT_FALSE(model->isLoadingConversation());
    EXPECT_EQ(model->selectionIssue, "earlier");

    // With no new issue the call above kept the earlier text; now there is one to take over.
    model->setIssue(QStringLiteral("new trouble"));
    model->setSelectionLoading(session, model->repository, model->selectionVersion, std::nullopt);
    EXPECT_EQ(model->selectionIssue, "new trouble");
}

} // namespace
} // namespace orvane::modeltest
