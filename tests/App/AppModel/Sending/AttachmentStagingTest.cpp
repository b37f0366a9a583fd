/*
 * Checks how one local file gets staged for the composer, either through the file dialog or by
 * handing URLs over directly. RecordingFilePicker keeps the callbacks the model passes in, so a
 * dialog stays open as long as a test needs and its answer can arrive after the selection has
 * changed. composingModel wires in that picker, an account and two conversations, with spaces/A
 * selected.
 */
#include "../ModelTestSupport.h"

#include "Platform/FilePicker.h"

#include <QFile>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

// Remembers each request and lets the test answer it later, as the desktop's dialog would.
class RecordingFilePicker final : public FilePicker {
public:
    void chooseFile(const Request &request, std::function<void(std::optional<QUrl>)> chosen) override {
        requests.append(request);
        // Runs at the moment the model asks, before the answer can be given, so a test can capture
        // the model's state at that instant.
        if (onRequest)
            onRequest();
        answers.append(std::move(chosen));
    }
    QList<Request> requests;
    QList<std::function<void(std::optional<QUrl>)>> answers;
    std::function<void()> onRequest;
};

class AttachmentStaging : public ModelTest {
protected:
    // Must stay declared before model, whose initializer calls composingModel and takes this
    // member's address. It is then also destroyed after the model.
    RecordingFilePicker picker;
    std::unique_ptr<AppModel> model = composingModel();

    std::unique_ptr<AppModel> composingModel() {
        AppModelEnvironment environment = this->environment();
        environment.filePicker = &picker;
        auto model = makeModel(environment);
        model->setAccount(account());
        model->setConversations({conversation("spaces/A"), conversation("spaces/B")});
        model->setSelectedID(QStringLiteral("spaces/A"));
        return model;
    }

    QUrl file(const char *name) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
        return QUrl::fromLocalFile(file.fileName());
    }
};

TEST_F(AttachmentStaging, TheAttachCommandClearsTheDraftThenAsksForAFileAndStagesIt) {
    model->setDraftText(QStringLiteral("/attach"));
    // The placeholder tells a request that never came from a draft that was really empty.
    QString draftWhenAsked = QStringLiteral("unset");
    picker.onRequest = [&] { draftWhenAsked = model->draftText(); };
    const QUuid focus = model->focusComposer();

    EXPECT_TRUE(model->runComposerCommand());
    ASSERT_EQ(picker.requests.size(), 1);
    EXPECT_EQ(draftWhenAsked, QString());
    EXPECT_EQ(picker.requests.first().prompt, QStringLiteral("Attach"));
    EXPECT_EQ(picker.requests.first().message,
              QStringLiteral("The file uploads only when you send the message. Maximum 200 MB."));

    const QUrl chosen = file("notes.txt");
    picker.answers.first()(chosen);
    EXPECT_EQ(model->stagedFile(), chosen);
    EXPECT_NE(model->focusComposer(), focus);
}

TEST_F(AttachmentStaging, AFileChosenAfterTheSelectionMovedOrACancelledDialogStagesNothing) {
    // Two dialogs open under spaces/A. The first is cancelled with the selection unchanged, the
    // second gets a real file after the move to spaces/B, so each reason to stage nothing is
    // tested alone.
    model->chooseAttachment();
    model->chooseAttachment();
    ASSERT_EQ(picker.answers.size(), 2);
    picker.answers.at(0)(std::nullopt);
    model->setSelectedID(QStringLiteral("spaces/B"));
    picker.answers.at(1)(file("late.txt"));
    EXPECT_EQ(model->stagedFile(), std::nullopt);

    // This ID is not among the two conversations set up, so no dialog opens and the count stays at
    // 2.
    model->setSelectedID(QStringLiteral("spaces/unlisted"));
    model->chooseAttachment();
    EXPECT_EQ(picker.requests.size(), 2);
}

TEST_F(AttachmentStaging, StagesExactlyOneValidFileAndReportsWhyNot) {
    // Staged beforehand to show that a refusal leaves the earlier file in place.
    const QUrl kept = file("kept.txt");
    ASSERT_TRUE(model->stageAttachments({kept}));
    const struct {
        QList<QUrl> urls;
        QString issue;
    } refusals[] = {
        {{}, "Attach one file per message."},
        {{file("a.txt"), file("b.txt")}, "Attach one file per message."},
        {{QUrl::fromLocalFile(folder.path())}, "Attach a single file, rather than a folder."},
        {{QUrl("https://example.com/a.txt")}, "Choose a local file to attach."},
    };
    for (const auto &refusal : refusals) {
        EXPECT_FALSE(model->stageAttachments(refusal.urls));
        EXPECT_EQ(model->issue(), refusal.issue);
        EXPECT_EQ(model->stagedFile(), kept);
    }
    // The last refusal left an issue behind. It is cleared so that the check below can show that
    // staging without a selection fails silently.
    model->setIssue(std::nullopt);
    model->setSelectedID(std::nullopt);
    EXPECT_FALSE(model->stageAttachments({file("c.txt")}));
    EXPECT_EQ(model->issue(), std::nullopt);
}

} // namespace
