#include "App/AppModel/ModelTestSupport.h"

#include "App/AppModel/Meetings/JoinMeetingSheet.h"
#include "Chat/MeetDestination.h"
#include "support/AsyncTestHelpers.h"
#include "support/HeldThreadPool.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThreadPool>

namespace orvane::modeltest {
namespace {

const QString kRefused = QStringLiteral("Enter a Google Meet link or a meeting code such as abc-defg-hij.");

// The sheet reads only the model's messages: no back end and no cache.
class JoinMeetingSheetTest : public ModelTest {
protected:
    std::unique_ptr<AppModel> model = makeModel();
    std::unique_ptr<JoinMeetingSheet> sheet = std::make_unique<JoinMeetingSheet>(*model, urlOpener);

    static QList<ChatMessage> messagesWith(const QStringList &texts) {
        QList<ChatMessage> messages;
        for (const QString &text : texts)
            messages.append(message(QStringLiteral("spaces/A/messages/%1").arg(messages.size()), QStringLiteral("spaces/A"), text));
        return messages;
    }

    // Lets the links found by a search that may have started already reach the sheet.
    static void letTheSearchAnswer() {
        QThreadPool::globalInstance()->waitForDone();
        runPendingEvents();
    }

    static QStringList texts(const QList<QUrl> &links) {
        QStringList listed;
        for (const QUrl &link : links)
            listed.append(link.toString(QUrl::FullyEncoded));
        return listed;
    }
};

TEST_F(JoinMeetingSheetTest, OnlyMeetLinksAndCodesOpenAndASuccessCloses) {
    struct Case {
        QString typed;
        std::optional<QString> opened;
    };
    const Case cases[] = {
        {QStringLiteral("  ABC-DEFG-HIJ \n"), QStringLiteral("https://meet.google.com/abc-defg-hij")},
        {QStringLiteral("https://meet.google.com/abc-defg-hij?authuser=1&pli=1"),
         QStringLiteral("https://meet.google.com/abc-defg-hij?authuser=1&pli=1")},
        {QStringLiteral("https://meet.google.com:443/abc-defg-hij"), QStringLiteral("https://meet.google.com:443/abc-defg-hij")},
        {QStringLiteral("https://meet.google.com:8443/abc-defg-hij"), std::nullopt},
        {QStringLiteral("http://meet.google.com/abc-defg-hij"), std::nullopt},
        {QStringLiteral("https://meet.google.com/abc-defg-hij/more"), std::nullopt},
        {QStringLiteral("https://user@meet.google.com/abc-defg-hij"), std::nullopt},
        {QStringLiteral("https://meet.example.com/abc-defg-hij"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        JoinMeetingSheet fresh(*model, urlOpener);
        QSignalSpy dismissed(&fresh, &JoinMeetingSheet::dismissRequested);
        const qsizetype before = urlOpener.openedUrls().size();
        fresh.setInput(c.typed);
        fresh.open();
        if (c.opened) {
            ASSERT_EQ(urlOpener.openedUrls().size(), before + 1);
            EXPECT_EQ(urlOpener.openedUrls().last().toString(QUrl::FullyEncoded), *c.opened);
            EXPECT_EQ(dismissed.count(), 1);
            EXPECT_FALSE(fresh.error().has_value());
        } else {
            EXPECT_EQ(urlOpener.openedUrls().size(), before);
            EXPECT_EQ(fresh.error(), kRefused);
            EXPECT_EQ(fresh.input(), c.typed) << "what was typed stays";
            EXPECT_EQ(dismissed.count(), 0);
        }
    }
}

TEST_F(JoinMeetingSheetTest, ARefusingBrowserKeepsTheSheetOpen) {
    urlOpener.refuses = true;
    QSignalSpy dismissed(sheet.get(), &JoinMeetingSheet::dismissRequested);
    sheet->setInput(QStringLiteral("abc-defg-hij"));
    sheet->open();
    EXPECT_EQ(sheet->error(), QStringLiteral("The browser could not open this link."));
    EXPECT_EQ(dismissed.count(), 0);
}

TEST_F(JoinMeetingSheetTest, TheConversationsLinksAreListedOnceInOrderWhenFoundAndOpenWithAClick) {
    model->setSelectedID(QStringLiteral("spaces/A"));
    model->setMessages(messagesWith({
        QStringLiteral("Standup at https://meet.google.com/aaa-bbbb-ccc see you"),
        QStringLiteral("Other: https://meet.google.com/xyz-wxyz-xyz/ and https://example.com/aaa-bbbb-ccc"),
        QStringLiteral("again https://meet.google.com/aaa-bbbb-ccc and https://meet.google.com/aaa-bbbb-ccc."),
        QStringLiteral("code only: qqq-wwww-eee"),
        QStringLiteral("with a query https://meet.google.com/aaa-bbbb-ccc?hs=1"),
    }));
    QSignalSpy changed(sheet.get(), &JoinMeetingSheet::changed);
    {
        HeldThreadPool pool;
        sheet->loadRecentLinks();
        EXPECT_TRUE(sheet->recentLinks().isEmpty()) << "the sheet does not wait for the search";
    }
    ASSERT_TRUE(waitUntil([&] { return !sheet->recentLinks().isEmpty(); }));
    EXPECT_EQ(texts(sheet->recentLinks()), (QStringList{QStringLiteral("https://meet.google.com/aaa-bbbb-ccc"),
                                                        QStringLiteral("https://meet.google.com/xyz-wxyz-xyz/"),
                                                        QStringLiteral("https://meet.google.com/aaa-bbbb-ccc?hs=1")}));
    EXPECT_EQ(changed.count(), 1);

    model->setMessages({});
    runPendingEvents();
    EXPECT_EQ(sheet->recentLinks().size(), 3) << "worked out once, as the sheet is shown";

    sheet->setInput(QStringLiteral("typed"));
    sheet->openRecent(sheet->recentLinks().at(1));
    EXPECT_EQ(sheet->input(), QStringLiteral("https://meet.google.com/xyz-wxyz-xyz/"));
    EXPECT_EQ(urlOpener.openedUrls(), QList<QUrl>{QUrl(QStringLiteral("https://meet.google.com/xyz-wxyz-xyz/"))});
}

// What the search finds belongs to the conversation shown when it began, and to that opening.
TEST_F(JoinMeetingSheetTest, LinksFoundAfterTheConversationChangedOrTheSheetClosedAreDropped) {
    model->setSelectedID(QStringLiteral("spaces/A"));
    model->setMessages(messagesWith({QStringLiteral("https://meet.google.com/aaa-bbbb-ccc")}));
    {
        HeldThreadPool pool;
        sheet->loadRecentLinks();
        model->setSelectedID(QStringLiteral("spaces/B"));
        model->setMessages(messagesWith({QStringLiteral("https://meet.google.com/bbb-cccc-ddd")}));
    }
    letTheSearchAnswer();
    EXPECT_TRUE(sheet->recentLinks().isEmpty());

    // Found, then the sheet closes before the answer reaches it: nothing may touch the gone sheet.
    {
        HeldThreadPool pool;
        sheet->loadRecentLinks();
    }
    QThreadPool::globalInstance()->waitForDone();
    sheet.reset();
    runPendingEvents();
}

// Texts that never name the Meet host are skipped unread; what is found must not change.
TEST_F(JoinMeetingSheetTest, SkippingTextsWithoutTheHostFindsTheSameLinks) {
    const QStringList pieces{
        QStringLiteral("https://meet.google.com/abc-defg-hij"), QStringLiteral("HTTPS://MEET.GOOGLE.COM/ABC-DEFG-HIJ"),
        QStringLiteral("https://Meet.Google.com/qrs-tuvw-xyz?authuser=2"), QStringLiteral("meet.google.com/abc-defg-hij"),
        QStringLiteral("https://meet.google.com.evil.example/abc-defg-hij"), QStringLiteral("abc-defg-hij"),
        QStringLiteral("https://example.com/meet"), QStringLiteral("www.example.org"), QStringLiteral("(https://meet.google.com/lmn-opqr-stu)"),
        QStringLiteral("plain words"), QStringLiteral("https://meet.google.com/"), QStringLiteral("<users/2>"),
        QStringLiteral("http://meet.google.com/abc-defg-hij"), QStringLiteral("https://meet.google.com/abc-defg-hij/x"),
    };
    QRandomGenerator random(38);
    QList<ChatMessage> messages;
    for (int i = 0; i < 400; ++i) {
        QStringList words;
        for (int w = int(random.bounded(1, 5)); w > 0; --w)
            words.append(pieces.at(int(random.bounded(qsizetype(pieces.size())))));
        messages.append(message(QStringLiteral("spaces/A/messages/%1").arg(i), QStringLiteral("spaces/A"),
                                words.join(u' ')));
    }
    QList<QUrl> everyText;
    for (const ChatMessage &m : messages) {
        for (const QUrl &link : MeetDestination::links(m.text)) {
            if (!everyText.contains(link))
                everyText.append(link);
        }
    }
    ASSERT_GE(everyText.size(), 3);
    EXPECT_EQ(JoinMeetingSheet::meetingLinks(messages), everyText);
}

} // namespace
} // namespace orvane::modeltest
