/*
 * Checks the strip shown under a message whose sending is not yet confirmed: its text, its colour,
 * and the retry and discard buttons. The fixture lists a SendIntent in the model, returns a
 * message that carries the same id, and puts a strip for that message into a small window. The
 * strip finds the send through that id, so tests steer it by changing the model's pending list,
 * running sends and network state. Retry and discard only record the ids they receive. The last
 * two tests go through whole message rows, first for the strip's presence, then for its look in
 * light and dark.
 */
#include "App/Theme/Appearance.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/SystemColors.h"
#include "App/Timeline/Row/MessageRow.h"
#include "App/Timeline/Row/PendingSendControls.h"
#include "App/Widgets/TextLinkButton.h"
#include "Chat/SendIntent.h"

#include "App/Timeline/TimelineTestSupport.h"
#include "support/PixelProbes.h"
#include "support/Screenshot.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace timelinetest;
using Delivery = ChatMessage::Delivery;
using State = SendIntent::State;

// QUuid parses this form back regardless of case or braces, so QUuid(message.id) yields the id of
// the intent again. The tests rely on that round trip.
QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Whether the label is drawn in the warning orange rather than the quiet secondary style.
bool drawnOrange(QLabel &label) {
    // A new QImage holds undefined pixels, so it is cleared before drawing; leftovers could
    // otherwise count as orange.
    QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the label's background out, so only what
    // the label itself paints can be counted.
    label.render(&image, {}, {}, QWidget::DrawChildren);
    return pixelsTinted(image, systemOrange().resolved(&label)) > 0;
}

// Each test starts with empty records and no strip; pendingSend() sets up the model first and
// shownControls() then builds the strip.
class PendingSendControlsTest : public TimelineTest {
protected:
    PendingSendControlsTest() {
        // The coroutine takes the id by value, so its frame owns a copy. It has no co_await and a
        // QCoro task starts at once, so the id is recorded before the call returns.
        services.retry = [this](QUuid id) -> QCoro::Task<void> {
            retried.append(id);
            co_return;
        };
        services.discard = [this](QUuid id) -> QCoro::Task<void> {
            discarded.append(id);
            co_return;
        };
        host.resize(480, 60);
        new QVBoxLayout(&host);
    }

    // Lists a pending send of `state` and returns its optimistic message.
    ChatMessage pendingSend(State state, bool unpreparedFile = false, std::optional<QString> failure = std::nullopt) {
        // The intent only names a path in the folder; nothing here writes plan.pdf. This file URL
        // is what makes the send one whose attachment was never prepared.
        const std::optional<QUrl> file =
            unpreparedFile ? std::optional<QUrl>(QUrl::fromLocalFile(folder.filePath("plan.pdf"))) : std::nullopt;
        SendIntent intent(QUuid::createUuid(), {QStringLiteral("users/1"), QStringLiteral("spaces/A"), std::nullopt},
                          QStringLiteral("mine"), file, std::nullopt, Timestamp{700'000'000}, std::nullopt, state);
        intent.failure = std::move(failure);
        // Appends, so sends from earlier calls stay listed until a test calls
        // setPendingOperations({}). The look test needs several at once.
        model->editPendingOperations([&intent](QList<SendIntent> &pending) { pending.append(intent); });
        // The shared id is the only link between message and intent. Delivery is failed whatever
        // the state, so differing labels must come from the intent and not from the message.
        ChatMessage own = ownMessage(idText(intent.id()));
        own.delivery = Delivery::failed;
        return own;
    }

    // Deletes the previous strip, so a reference from an earlier call dangles after the next one.
    // On the first call the pointer is null and the delete does nothing.
    PendingSendControls &shownControls(const ChatMessage &message) {
        delete controls;
        controls = new PendingSendControls(*model, services, &host);
        host.layout()->addWidget(controls);
        controls->setMessage(message);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        QCoreApplication::processEvents();
        return *controls;
    }

    // Parent of the strip, which it deletes with itself. As a member of the derived class it is
    // destroyed before the inherited model that the strip refers to.
    QWidget host;
    QPointer<PendingSendControls> controls;
    QList<QUuid> retried;
    QList<QUuid> discarded;
};

TEST_F(PendingSendControlsTest, LabelAndButtonsFollowWhereTheSendStands) {
    // The markup must come out as typed; together with the PlainText check below, it shows that a
    // server's text is not read as rich text.
    const QString failure = QStringLiteral("Google returned an error (500). <b>Try</b> again shortly.");
    struct Case {
        const char *name;
        // A function, not a value: the send must be listed after the loop has cleared the model.
        // Messages built along with the table would list all their sends up front, and the first
        // reset would drop them.
        std::function<ChatMessage()> message;
        bool online;
        QString label;
        bool orange;
        QString firstButton; // empty when there is none
        bool discard;
    };
    const Case cases[] = {
        {"running, though stored as failed",
         [&] {
             // The intent stays stored as failed while its id is among the running sends, so this
             // case shows that running wins over the stored state.
             ChatMessage running = pendingSend(State::failed);
             model->setInFlightSends({QUuid(running.id)});
             return running;
         },
         true, QStringLiteral("Sending…"), false, {}, false},
        {"file never prepared, whatever its state",
         [&] { return pendingSend(State::posting, true); }, true, QStringLiteral("Attachment wasn't prepared"), true,
         QStringLiteral("Recover draft"), true},
        {"queued while offline", [&] { return pendingSend(State::prepared); }, false,
         QStringLiteral("Queued — sends when you're back online"), false, {}, true},
        {"queued while online", [&] { return pendingSend(State::prepared); }, true, QStringLiteral("Queued"), false,
         QStringLiteral("Retry"), true},
        {"posting", [&] { return pendingSend(State::posting); }, true,
         QStringLiteral("Not confirmed · it may have been delivered"), true, QStringLiteral("Retry"), true},
        {"ambiguous", [&] { return pendingSend(State::ambiguous); }, true,
         QStringLiteral("Not confirmed · it may have been delivered"), true, QStringLiteral("Retry"), true},
        {"failed with a failure text", [&] { return pendingSend(State::failed, false, failure); }, true,
         QStringLiteral("Not sent · ") + failure, true, QStringLiteral("Retry"), true},
        {"uploading without a failure text", [&] { return pendingSend(State::uploading); }, true,
         QStringLiteral("Not sent"), true, QStringLiteral("Retry"), true},
        {"no pending send", [] { return ownMessage(idText(QUuid::createUuid())); }, true, QStringLiteral("Not sent"),
         true, {}, false},
        {"an id that is no UUID",
         [&] {
             // QUuid makes the null id of such a string, so no listed send can match. Without a
             // send there is nothing to hand to retry or discard, hence no buttons.
             ChatMessage own = ownMessage(QStringLiteral("spaces/A/messages/1"));
             own.delivery = Delivery::ambiguous;
             return own;
         },
         true, QStringLiteral("Not sent"), true, {}, false},
        {"no pending send, delivery sending",
         [] {
             // With no listed send the message's own delivery decides: sending reads as under way,
             // while ambiguous in the case above reads as not sent.
             ChatMessage own = ownMessage(idText(QUuid::createUuid()));
             own.delivery = Delivery::sending;
             return own;
         },
         true, QStringLiteral("Sending…"), false, {}, false},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        // Clears what the previous case left. Without this a running id or the offline state would
        // carry over, and the pending list would grow with each case.
        model->setPendingOperations({});
        model->setInFlightSends({});
        model->setOnline(each.online);
        PendingSendControls &strip = shownControls(each.message());
        EXPECT_EQ(strip.label().text(), each.label);
        EXPECT_EQ(strip.label().textFormat(), Qt::PlainText);
        EXPECT_EQ(drawnOrange(strip.label()), each.orange);
        // isHidden() tells whether the button itself was hidden, whether or not its window is on
        // screen.
        EXPECT_EQ(!strip.retryButton().isHidden(), !each.firstButton.isEmpty());
        if (!each.firstButton.isEmpty()) {
            EXPECT_EQ(strip.retryButton().text(), each.firstButton);
        }
        EXPECT_EQ(!strip.discardButton().isHidden(), each.discard);
    }
}

// No events are processed between the clicks and the checks, so each click must reach the service
// within click() itself. The second retry click must get through too: two clicks give two entries.
TEST_F(PendingSendControlsTest, ButtonsHandTheSendsIdToTheModelAtOnce) {
    const ChatMessage failed = pendingSend(State::failed);
    PendingSendControls &strip = shownControls(failed);
    strip.retryButton().click();
    strip.retryButton().click();
    strip.discardButton().click();
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(retried, (QList<QUuid>{QUuid(failed.id), QUuid(failed.id)}));
    EXPECT_EQ(discarded, (QList<QUuid>{QUuid(failed.id)}));

    // Recovering a draft is the model's own turn of a retry.
    const ChatMessage unprepared = pendingSend(State::prepared, true);
    // This replaces the first strip, so `strip` must not be used from here on. The new send has an
    // id of its own, which last() cannot confuse with the earlier entries.
    shownControls(unprepared).retryButton().click();
    EXPECT_EQ(retried.last(), QUuid(unprepared.id));
}

// One strip is kept throughout and only the model changes. The labels are read right after each
// setter without running events, so the strip must update inside the setter's call.
TEST_F(PendingSendControlsTest, FollowsTheNetworkAndTheRunningSends) {
    model->setOnline(false);
    ChatMessage queued = pendingSend(State::prepared);
    PendingSendControls &strip = shownControls(queued);
    EXPECT_TRUE(strip.retryButton().isHidden());

    model->setOnline(true);
    EXPECT_EQ(strip.label().text(), QStringLiteral("Queued"));
    EXPECT_FALSE(strip.retryButton().isHidden());

    // The send is still listed as prepared, yet once it runs it can no longer be discarded.
    model->setInFlightSends({QUuid(queued.id)});
    EXPECT_EQ(strip.label().text(), QStringLiteral("Sending…"));
    EXPECT_TRUE(strip.discardButton().isHidden());

    model->setInFlightSends({});
    // The strip still holds its message after the send is gone. It falls back to that message's
    // failed delivery, and both buttons go.
    model->setPendingOperations({});
    EXPECT_EQ(strip.label().text(), QStringLiteral("Not sent"));
    EXPECT_TRUE(strip.retryButton().isHidden());
    EXPECT_TRUE(strip.discardButton().isHidden());
}

TEST_F(PendingSendControlsTest, ALongFailureIsCutAfterTwoLinesAndOthersKeepOne) {
    // 64 characters six times over, 384 in all, far more than two lines hold at the width set
    // below.
    const QString failure = QStringLiteral("The upload stopped because the connection was reset by the peer ").repeated(6);
    PendingSendControls &strip = shownControls(pendingSend(State::failed, false, failure));
    // Narrow enough to force wrapping, with height to spare, so that the cut comes from the strip
    // and not from a low window.
    host.resize(300, 200);
    QCoreApplication::processEvents();
    QLabel &label = strip.label();
    EXPECT_EQ(label.text(), QStringLiteral("Not sent · ") + failure);
    const int line = QFontMetrics(label.font()).lineSpacing();
    // heightForWidth() gives what the whole text would need, height() what the label got. More
    // than two lines needed, but more than one and at most two given, means wrapped and then cut.
    EXPECT_GT(label.heightForWidth(label.width()), 2 * line);
    EXPECT_LE(label.height(), 2 * line);
    EXPECT_GT(label.height(), line);

    // Deletes the first strip, so `strip` and `label` are gone; `line` is a plain number and stays
    // usable.
    PendingSendControls &posting = shownControls(pendingSend(State::posting));
    EXPECT_FALSE(posting.label().wordWrap());
    EXPECT_LT(posting.label().height(), 2 * line);
}

TEST_F(PendingSendControlsTest, RowsPlaceTheStripOnlyForMessagesNotConfirmedNorDeleted) {
    ChatMessage own = pendingSend(State::failed);
    MessageRow row(*model, services);
    row.setValue({model.get(), own, 1.0, 0, false});
    ASSERT_TRUE(row.sendControls());
    EXPECT_EQ(row.sendControls()->label().text(), QStringLiteral("Not sent"));
    EXPECT_EQ(row.sendControlsSlot().indexOf(row.sendControls()), 0);

    // Delivery is still failed here, and isDeleted is put back before delivery changes, so each
    // condition is shown to remove the strip by itself.
    own.isDeleted = true;
    row.setValue({model.get(), own, 1.0, 0, false});
    EXPECT_FALSE(row.sendControls());
    own.isDeleted = false;
    own.delivery = Delivery::confirmed;
    row.setValue({model.get(), own, 1.0, 0, false});
    EXPECT_FALSE(row.sendControls());
    // The slot must be empty, not hold a hidden strip.
    EXPECT_EQ(row.sendControlsSlot().count(), 0);
}

TEST_F(PendingSendControlsTest, PendingRowsLook) {
    // Offline, so that the prepared send shows its longer label and no retry button.
    model->setOnline(false);
    QList<ChatMessage> messages{
        pendingSend(State::prepared),
        pendingSend(State::posting),
        pendingSend(State::prepared, true),
        pendingSend(State::failed, false,
                    QStringLiteral("Google returned an error (500) while posting the message; the server said the "
                                   "space is read-only for this account until an administrator changes it, so try "
                                   "again later or ask a manager of the space")),
    };
    messages[1].delivery = Delivery::ambiguous;
    // Has no intent in the model, so its strip goes by the delivery alone.
    ChatMessage sending = ownMessage(idText(QUuid::createUuid()), QStringLiteral("On my way"));
    sending.delivery = Delivery::sending;
    messages.append(sending);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        QWidget column;
        setAppearanceOverride(column, appearance);
        QPalette palette = column.palette();
        palette.setColor(QPalette::Window, AppThemeManager::shared().tokens().canvas.resolved(appearance));
        column.setPalette(palette);
        column.setAutoFillBackground(true);
        auto *stack = new QVBoxLayout(&column);
        for (int i = 0; i < messages.size(); ++i) {
            // A copy, so the second appearance starts from the same messages.
            ChatMessage shown = messages[i];
            shown.text = QStringLiteral("Message %1 of the pending sends").arg(i + 1);
            shown.createdAt = at(5, 9, i);
            auto *row = new MessageRow(*model, services, &column);
            row->setValue({model.get(), shown, 1.0, 0, false});
            stack->addWidget(row);
        }
        // heightForWidth() is -1 when the layout has no height that depends on width; 600 is used
        // then.
        column.resize(520, column.heightForWidth(520) > 0 ? column.heightForWidth(520) : 600);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        QCoreApplication::processEvents();
        const QImage image = saveScreenshot(column, appearance == Appearance::dark
                                                        ? QStringLiteral("pending-send-rows-dark")
                                                        : QStringLiteral("pending-send-rows-light"));
        // Orange comes from the unconfirmed, unprepared and failed rows; the queued and the
        // sending row stay quiet.
        EXPECT_GT(pixelsTinted(image, systemOrange().resolved(appearance)), 50);
    }
}

} // namespace
} // namespace orvane
