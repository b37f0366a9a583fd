/*
 * Runs AppModel's sign-in against a local Google server, with the browser step in the test's
 * hands. The hook stores the completion of each authorization, and the sign-in task waits until
 * the test completes it, cancels it or signs out. The tests compare the service, the busy flag,
 * the issue, the session version and the stored sign-in item before and after that wait, to show
 * what a finished, refused or overtaken sign-in leaves behind.
 */
#include "../SessionTestSupport.h"

#include "Chat/ChatError.h"
#include "Demo/DemoChatService.h"
#include "Google/GoogleChatService.h"
#include "support/FakeGoogleServer.h"

#include <QDir>

using namespace orvane;
using namespace orvane::modeltest;

namespace {

// A model whose Google client talks to a local Google, and whose browser sign-in the test
// completes or cancels.
class SignIn : public SessionTest {
protected:
    void SetUp() override {
        google.setAcceptedTokens({QStringLiteral("ya29.model")});
        // The model comes before hookBrowser(), which sets the hook on the model's own auth
        // object. The client file may follow, because it is read when a sign-in begins.
        model = makeModel(googleEnvironment());
        writeClientFile(R"({"installed": {"client_id": "client-1.apps.googleusercontent.com"}})");
        hookBrowser();
    }

    AppModelEnvironment googleEnvironment() {
        AppModelEnvironment environment = this->environment();
        environment.googleEndpoints = google.endpoints();
        environment.http = &google.client();
        return environment;
    }

    // The browser part of every sign-in waits for the test.
    void hookBrowser() {
        // Storing the completion without calling it is what keeps the sign-in open. The returned
        // pointer is null, as there is no real flow behind it.
        model->auth->setPresentAuthorization([this](const AuthorizationRequest &, AuthorizationFlow::Completion done) {
            browserCompletions.append(std::move(done));
            return std::shared_ptr<AuthorizationFlow>();
        });
    }
    // The index counts the authorizations in the order they began. Completions are not removed, so
    // a cancelled one keeps its place: after one cancelled sign-in the next is number 1.
    void completeBrowser(qsizetype index = 0) { browserCompletions.at(index)(signedInState(), std::nullopt); }

    void writeClientFile(const QByteArray &content, const char *relativePath = "installed/Config/GoogleOAuth.json") {
        QDir().mkpath(QFileInfo(folder.filePath(relativePath)).path());
        folder.writeFile(relativePath, content);
    }

    FakeGoogleServer google;
    QList<AuthorizationFlow::Completion> browserCompletions;
};

} // namespace

TEST_F(SignIn, FromTheDemoTheGoogleClientReplacesItOnlyOnceTheBrowserSucceeded) {
    const auto demo = std::make_shared<DemoChatService>(clock);
    model->service = demo;
    model->setIsDemo(true);
    // Compared as a difference: one step when the sign-in begins, and a second once the browser
    // has succeeded.
    const qint64 session = model->sessionVersion;

    Started<void> signingIn(model->signIn());
    // Holds right after the call without waiting: the task runs up to the browser step before
    // Started returns.
    ASSERT_EQ(browserCompletions.size(), 1);
    EXPECT_TRUE(model->busy());
    EXPECT_EQ(model->sessionVersion, session + 1);
    EXPECT_TRUE(model->isDemo());
    EXPECT_EQ(model->service, demo) << "the demo runs while the browser is open";

    completeBrowser();
    signingIn.result();
    EXPECT_FALSE(model->isDemo());
    // The cast gives null for any other service, so this proves that the demo was replaced and not
    // merely renamed by the flag.
    EXPECT_TRUE(std::dynamic_pointer_cast<GoogleChatService>(model->service));
    EXPECT_EQ(model->account()->id, google.ownUserName()) << "the bootstrap ran with the sign-in's token";
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->sessionVersion, session + 2);
    // The sign-in has to be stored by now, or the next launch could not restore it.
    EXPECT_TRUE(storedSignInItem(keychain).read(false));
    EXPECT_FALSE(model->issue());
}

TEST_F(SignIn, WhatEndsASignInEarlyIsShownInTheIssueLineOnly) {
    struct Row {
        const char *name;
        std::function<void()> arrange;
        QString issue;
    };
    const QList<Row> rows{
        {"no client file", [this] { QFile::remove(folder.filePath("installed/Config/GoogleOAuth.json")); },
         QStringLiteral("The configuration file")},
        {"a client file that is no JSON, with a good one in the working folder",
         [this] {
             writeClientFile("{not json");
             writeClientFile(R"({"installed": {"client_id": "client-1"}})", "work/Config/GoogleOAuth.json");
         },
         QStringLiteral("A valid downloaded Google Desktop OAuth client configuration is required.")},
        {"an empty client id", [this] { writeClientFile(R"({"installed": {"client_id": ""}})"); },
         QStringLiteral("A valid downloaded Google Desktop OAuth client configuration is required.")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Called by hand for each row: it gives a new model with its hook and writes a good client
        // file, which arrange() then removes or spoils. The order of the two matters.
        SetUp();
        // The list belongs to the test and survives the new model, so it is emptied before the
        // check that no browser was opened.
        browserCompletions.clear();
        model->setStatus(QStringLiteral("before"));
        row.arrange();
        runTask(model->signIn());
        ASSERT_TRUE(model->issue());
        // Compares the beginning only, because the row for a missing file gives just the first
        // words of its message.
        EXPECT_TRUE(model->issue()->startsWith(row.issue)) << model->issue()->toStdString();
        EXPECT_FALSE(model->busy());
        EXPECT_EQ(model->status(), "before");
        EXPECT_TRUE(browserCompletions.isEmpty()) << "the browser is never opened";
        EXPECT_FALSE(model->service);
    }
}

TEST_F(SignIn, ASignOutOrTheQABuildRefusesItWithoutTakingASession) {
    model->setSigningOut(true);
    runTask(model->signIn());
    // During a sign-out the request is dropped without a word; the QA build below refuses it with
    // an issue.
    EXPECT_FALSE(model->issue() || model->busy());
    EXPECT_EQ(model->sessionVersion, 0);

    AppModelEnvironment qa = googleEnvironment();
    qa.bundleIdentifier = QStringLiteral("com.tamsel.orvane.qa");
    model = makeModel(qa);
    // The new model has its own auth object without the hook. With it in place, an empty list
    // proves that the browser step was never reached.
    hookBrowser();
    runTask(model->signIn());
    EXPECT_EQ(model->issue(), "The isolated QA app uses synthetic accounts only.");
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->sessionVersion, 0);
    EXPECT_TRUE(browserCompletions.isEmpty());
}

TEST_F(SignIn, CancelledOrOvertakenWhileTheBrowserIsOpen) {
    // Cancel on the welcome screen.
    Started<void> cancelled(model->signIn());
    model->auth->cancelSignIn();
    cancelled.result();
    EXPECT_EQ(model->issue(), "Authorization canceled.");
    EXPECT_FALSE(model->busy());

    // A second sign-in while the first waits fails at once; the first's late success is dropped.
    model->setIssue(std::nullopt);
    Started<void> first(model->signIn());
    // Number 0 is the cancelled sign-in above, number 1 the one now waiting. The refused one below
    // adds no entry.
    ASSERT_EQ(browserCompletions.size(), 2);
    runTask(model->signIn());
    EXPECT_EQ(model->issue(), "An authorization flow is already active.");
    // Not busy although the first sign-in still waits: the second call took over the session and
    // ended it, so the first may no longer change the flag.
    EXPECT_FALSE(model->busy());
    // The first browser step succeeds late. Its task ends normally but finds a newer session, so
    // it sets neither a service nor an issue.
    completeBrowser(1);
    first.result();
    EXPECT_FALSE(model->service) << "no back end from an overtaken sign-in";
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->issue(), "An authorization flow is already active.");
    EXPECT_TRUE(storedSignInItem(keychain).read(false)) << "restored at the next start";
}

TEST_F(SignIn, ASignOutWhileTheBrowserIsOpenLeavesNothingOfTheSignIn) {
    // Still there at the end, which shows that ending the sign-in this way is not reported as a
    // cancellation.
    model->setIssue(QStringLiteral("an old problem"));
    Started<void> signingIn(model->signIn());
    ASSERT_EQ(browserCompletions.size(), 1);
    runTask(model->signOut());
    // Returns although completeBrowser() was never called: the sign-out itself has to end the
    // waiting authorization, or this line would hang.
    signingIn.result();
    EXPECT_EQ(model->issue(), "an old problem");
    EXPECT_EQ(model->status(), "Signed out");
    EXPECT_FALSE(model->service || model->busy());
    EXPECT_FALSE(storedSignInItem(keychain).read(false));
}

TEST_F(SignIn, TheGoogleClientsCallbacksHoldTheModelWeakly) {
    // A stored sign-in lets restoreSession() supply a token without any browser step.
    storedSignInItem(keychain).write(signedInState(QStringLiteral("ya29.restored")).archive());
    ASSERT_TRUE(model->auth->restoreSession());
    // Both are function objects held by the test, as the Google client holds them, so they can be
    // called after the model is gone.
    const auto accessToken = model->googleAccessToken();
    const auto tokenRejected = model->googleTokenRejected();
    EXPECT_EQ(runTask(accessToken()), "ya29.restored");

    model.reset();
    // Without the model there is no token to give. The call must end in an authentication error
    // instead of reaching into a destroyed object.
    const auto error = runTaskExpecting<ChatError>(accessToken());
    EXPECT_EQ(error, ChatError::authentication());
    // The second callback has nothing to report to any more and must simply finish.
    runTask(tokenRejected());
}
