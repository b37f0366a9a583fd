/*
 * Follows an attachment download from the proposed file name through the save dialog and the chat
 * service to the status line and, if asked, the opened file. ScriptedSaveLocationPicker holds the
 * dialog's callback, and the chat service records requests and can be held or made to fail, so a
 * test can end the session at either waiting point. Raising sessionVersion ends it, after which
 * the download must leave status, issue and the URL opener untouched. An attachment with a Drive
 * URL skips the dialog and the service and goes straight to the URL opener.
 */
#include "../GatedChatService.h"

#include "Platform/SaveLocationPicker.h"

namespace orvane::modeltest {
namespace {

// Plays the user at the save dialog: keeps each question until the test answers it.
class ScriptedSaveLocationPicker final : public SaveLocationPicker {
public:
    void chooseSaveLocation(const QString &proposedName, std::function<void(std::optional<QUrl>)> chosen) override {
        proposedNames.append(proposedName);
        // Only one question is kept, so a second one asked before the answer replaces the first.
        m_pending = std::move(chosen);
    }
    // The exchange empties m_pending before the callback runs, so the callback may ask again
    // without its new question being wiped. A question must be pending, since calling an empty
    // std::function throws.
    void answer(const std::optional<QUrl> &url) { std::exchange(m_pending, nullptr)(url); }
    [[nodiscard]] bool asking() const { return bool(m_pending); }

    QStringList proposedNames;

private:
    std::function<void(std::optional<QUrl>)> m_pending;
};

MessageAttachment attachment(const QString &name, const std::optional<QUrl> &driveURL = std::nullopt) {
    return {QStringLiteral("a1"), name, QStringLiteral("text/plain"), std::nullopt, QStringLiteral("media/a1"),
            driveURL};
}

class DownloadsTest : public ModelTest {
protected:
    void SetUp() override {
        AppModelEnvironment withPicker = environment();
        withPicker.saveLocationPicker = &picker;
        model = makeModel(withPicker);
        chat = std::make_shared<GatedChatService>(true);
        model->service = chat;
        // A known starting status lets the tests tell a download that left it alone from one that
        // changed it.
        model->setStatus(QStringLiteral("Connected"));
    }

    // Starts a download and answers its save dialog with `destination`.
    Started<void> downloadTo(const std::optional<QUrl> &destination, bool open,
                             const std::function<void()> &whileAsking = {}) {
        // The name carries a folder and a colon on purpose: the dialog is offered q3_final.txt,
        // while the service still receives the name unchanged.
        Started<void> download(model->download(attachment(QStringLiteral("C:\\reports\\q3:final.txt")), open));
        EXPECT_TRUE(picker.asking());
        if (whileAsking)
            whileAsking();
        picker.answer(destination);
        return download;
    }

    // Declared before model, which is given its address in SetUp, so it outlives the model on
    // destruction.
    ScriptedSaveLocationPicker picker;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<GatedChatService> chat;
    const QUrl destination = QUrl::fromLocalFile(folder.filePath("saved.txt"));
};

TEST_F(DownloadsTest, ADriveAttachmentOpensInTheBrowserWithoutADialog) {
    const QUrl drive(QStringLiteral("https://drive.google.com/file/d/1/view"));
    runTask(model->download(attachment(QStringLiteral("plan"), drive), false));
    EXPECT_EQ(urlOpener.openedUrls(), QList<QUrl>{drive});
    EXPECT_TRUE(picker.proposedNames.isEmpty());
    EXPECT_TRUE(chat->downloadRequests.isEmpty());
}

TEST_F(DownloadsTest, ASavedFileIsReportedAndOpenedAfterwardsWhenAsked) {
    // Opened only once the status line says the download was saved.
    QStringList statusWhenOpened;
    // A connection to a plain lambda is direct, so this runs inside the signal and reads the
    // status as it stands at the moment of opening.
    QObject::connect(&urlOpener, &RecordingUrlOpener::opened, [&] { statusWhenOpened.append(model->status()); });
    downloadTo(destination, true).result();

    EXPECT_EQ(picker.proposedNames, QStringList{"q3_final.txt"});
    EXPECT_EQ(chat->downloadRequests, (QList<QPair<QString, QUrl>>{{"C:\\reports\\q3:final.txt", destination}}));
    EXPECT_EQ(model->status(), "Download saved");
    EXPECT_EQ(statusWhenOpened, QStringList{"Download saved"});
    EXPECT_FALSE(model->issue());

    downloadTo(destination, false).result();
    EXPECT_EQ(urlOpener.openedUrls().size(), 1);
}

TEST_F(DownloadsTest, NothingIsDownloadedWhenTheDialogIsCancelledOrTheSessionMovedOn) {
    struct Case {
        const char *name;
        std::optional<QUrl> answer;
        std::function<void(AppModel &)> whileAsking;
    };
    // The two session cases answer with a real URL, so only the change of session can stop the
    // download. Signing out is not undone between cases and therefore has to come last, or a later
    // case could pass because of it.
    const QList<Case> cases{
        {"cancelled", std::nullopt, [](AppModel &) {}},
        {"a new session", QUrl::fromLocalFile("/tmp/x"), [](AppModel &m) { ++m.sessionVersion; }},
        {"signing out", QUrl::fromLocalFile("/tmp/x"), [](AppModel &m) { m.setSigningOut(true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        downloadTo(c.answer, true, [&] { c.whileAsking(*model); }).result();
        EXPECT_TRUE(chat->downloadRequests.isEmpty());
        EXPECT_EQ(model->status(), "Connected");
        EXPECT_FALSE(model->issue());
    }
    EXPECT_TRUE(urlOpener.openedUrls().isEmpty());
}

TEST_F(DownloadsTest, AFailedDownloadShowsItsReasonUnlessTheSessionMovedOn) {
    chat->downloadFailure = ChatError::invalidInput(QStringLiteral("Choose a new file to save to."));
    downloadTo(destination, true).result();
    EXPECT_EQ(model->issue(), "Choose a new file to save to.");
    EXPECT_EQ(model->status(), "Connected");

    // Neither the failure nor the success of a download outlived by its session shows.
    model->setIssue(std::nullopt);
    // The failed download above is still recorded. Without clearing it, the wait in the loop would
    // return at once, before the new request arrived.
    chat->downloadRequests.clear();
    for (const bool fails : {true, false}) {
        chat->downloadFailure = fails ? std::optional(ChatError::network()) : std::nullopt;
        // Copies of a gate share their state, so opening held releases the copy given to the
        // service.
        Gate held;
        chat->downloadGate = held;
        Started<void> download = downloadTo(destination, true);
        ASSERT_TRUE(waitUntil([&] { return !chat->downloadRequests.isEmpty(); }));
        // The request has already reached the service, so the session ends after the dialog's
        // answer was accepted, unlike in the test above.
        ++model->sessionVersion;
        held.open();
        download.result();
        chat->downloadRequests.clear();
    }
    EXPECT_FALSE(model->issue());
    EXPECT_EQ(model->status(), "Connected");
    EXPECT_TRUE(urlOpener.openedUrls().isEmpty());
}

} // namespace
} // namespace orvane::modeltest
