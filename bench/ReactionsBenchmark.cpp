// Reactions. The who-reacted store alone, per operation: a stored page served, ten callers
// joining one load until it ends, an invalidation of a conversation and of one message with
// 1,000 versions and 100 pages held. The views, shown offscreen and painted, one run each: the
// picker from creation to its first paint, a keystroke in its search, a row of 20 pills made and
// painted and given new counts, and the who-reacted popover opened on a page already stored
// (the model's access checks on a real cache included). Store operations must stay under
// 0.1 ms; every view action within one 16 ms frame (median and 95th percentile in ms).
#include "App/AppModel/AppModel.h"
#include "App/AppModel/Reactions/ReactionDetailsStore.h"
#include "App/Reactions/ReactionPeoplePopover.h"
#include "App/Reactions/ReactionPicker.h"
#include "App/Reactions/ReactionPill.h"
#include "App/Reactions/ReactionPopoverWindow.h"
#include "App/Reactions/ReactionRowAccessories.h"
#include "App/Timeline/Row/MessageRow.h"
#include "App/Timeline/Row/MessageRowServices.h"
#include "Platform/InMemoryKeychain.h"
#include "Platform/OneShot.h"
#include "Store/EncryptedRepository.h"

#include "BenchModelEnvironment.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"
#include "tests/support/UnusedChatService.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

constexpr int kRunsPerCase = 200;
const QString kSpace = QStringLiteral("spaces/bench");
// The same id as message 1 in fill and number 1 in reactedMessage, so the store benchmarks work on
// a message that fill has already given a page.
const QString kMessage = QStringLiteral("spaces/bench/messages/1");

using ParticipantPage = ReactionDetailsStore::ParticipantPage;

ParticipantPage participants(int count) {
    ParticipantPage page;
    for (int i = 0; i < count; ++i) {
        ChatMember user;
        user.id = QStringLiteral("users/%1").arg(i);
        user.name = QStringLiteral("Person %1").arg(i);
        page.values.append({QStringLiteral("r%1").arg(i), user});
    }
    page.nextPageToken = QStringLiteral("next");
    return page;
}

// The page is copied into the lambda, so the loader does not depend on the caller's page. It
// awaits nothing, so the load ends within the call that starts it.
ReactionDetailsStore::Loader immediate(const ParticipantPage &page) {
    return [page](CancelToken) -> QCoro::Task<ParticipantPage> { co_return ParticipantPage(page); };
}

// A store holding 100 pages and 1,000 message versions.
void fill(ReactionDetailsStore &store) {
    const ParticipantPage page = participants(25);
    for (int i = 0; i < 100; ++i)
        QCoro::waitFor(store.page(QStringLiteral("%1/messages/%2").arg(kSpace).arg(i), "👍", std::nullopt, immediate(page)));
    // Messages 100 to 999 are invalidated without having been loaded, which leaves a version for
    // each but no page. With messages 0 to 99 above, that makes 1,000 versions against 100 pages.
    for (int i = 100; i < 1000; ++i)
        store.invalidate(QStringLiteral("%1/messages/%2").arg(kSpace).arg(i), std::nullopt);
}

void BM_StoreHit(benchmark::State &state) {
    ReactionDetailsStore store;
    fill(store);
    const ParticipantPage page = participants(25);
    QCoro::waitFor(store.page(kMessage, "👍", std::nullopt, immediate(page)));
    for (auto _ : state) {
        // A stored page comes back without suspending.
        auto served = store.page(kMessage, "👍", std::nullopt, immediate(page));
        benchmark::DoNotOptimize(served.isReady());
    }
}

void BM_StoreTenCallersJoinOneLoad(benchmark::State &state) {
    ReactionDetailsStore store;
    fill(store);
    const ParticipantPage page = participants(25);
    int cursor = 0;
    for (auto _ : state) {
        OneShot<void> answer;
        // The load hangs on answer until it is resumed, so it is still running when the later
        // callers arrive to join it. The lambda's copy of answer shares its state with the
        // original, so resuming the outer one releases the load.
        const ReactionDetailsStore::Loader held = [&page, answer](CancelToken token) -> QCoro::Task<ParticipantPage> {
            co_await answer.wait(token);
            co_return ParticipantPage(page);
        };
        // A page token not used before in this store, so a pass can't be served from a page that
        // an earlier pass loaded.
        const std::optional<QString> key = QString::number(++cursor);
        std::vector<QCoro::Task<ParticipantPage>> callers;
        for (int i = 0; i < 10; ++i)
            callers.push_back(store.page(kMessage, "👍", key, held));
        // Must come after the ten calls, or there would be no running load left to join, and
        // before the waiting, which would otherwise never end.
        answer.resume();
        for (auto &caller : callers)
            benchmark::DoNotOptimize(QCoro::waitFor(caller).values.size());
    }
}

void BM_StoreInvalidateConversation(benchmark::State &state) {
    ReactionDetailsStore store;
    fill(store);
    for (auto _ : state)
        store.invalidate(std::nullopt, kSpace);
    state.counters["versions"] = double(store.messageVersions().size());
}

void BM_StoreInvalidateMessage(benchmark::State &state) {
    ReactionDetailsStore store;
    fill(store);
    for (auto _ : state)
        store.invalidate(kMessage, std::nullopt);
}

// A message with `reactions` of the catalogue's emoji, its counts raised by `countShift`.
ChatMessage reactedMessage(int reactions, int number, int countShift = 0) {
    ChatMessage message;
    message.id = QStringLiteral("%1/messages/%2").arg(kSpace).arg(number);
    message.spaceID = kSpace;
    message.senderID = QStringLiteral("users/2");
    message.senderName = QStringLiteral("Bo");
    message.text = QStringLiteral("Launch is on Thursday: thanks, everyone!");
    for (int i = 0; i < reactions; ++i) {
        MessageReaction reaction;
        // The number of reactions must not exceed the catalogue's size, as i indexes it directly.
        reaction.emoji = ReactionEmoji::catalog()[std::size_t(i)].symbol;
        reaction.count = i + 1 + countShift;
        // Marks every third reaction as the user's own: 0, 3, up to 18, which is seven of twenty.
        if (i % 3 == 0)
            reaction.ownReactionName = message.id + QStringLiteral("/reactions/own%1").arg(i);
        message.reactions.append(reaction);
    }
    return message;
}

// Who reacted, through the model, over a real cache whose conversation holds a valid lease.
class ParticipantsService final : public UnusedChatService {
public:
    QCoro::Task<Page<ReactionParticipant>> reactionParticipants(QString, QString, std::optional<QString>,
                                                                CancelToken) override {
        co_return participants(25);
    }
};

// Built on the first call of views(), which must come after QApplication exists, as it holds a
// QWidget. Members are destroyed in reverse, so the window goes before the services and the model,
// and the folder goes last, after the model that uses the cache in it.
struct Views {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    std::unique_ptr<AppModel> model;
    MessageRowServices services;
    QWidget window;

    Views() {
        model = std::make_unique<AppModel>(bench::modelEnvironment(folder.path(), defaults, urlOpener));
        const ChatAccount account{QStringLiteral("users/1"), QStringLiteral("ann@example.com"), QStringLiteral("Ann"),
                                  std::nullopt};
        model->setAccount(account);
        EncryptedRepository::Environment environment;
        environment.keychain = std::make_shared<InMemoryKeychain>();
        environment.clock = &Clock::system();
        model->repository = std::make_shared<EncryptedRepository>(account.id, folder.filePath("cache"),
                                                                  QByteArray(32, 'r'), environment);
        model->service = std::make_shared<ParticipantsService>();
        // The model's access checks consult this cache when the popover opens, so the lease is in
        // place before any view is made.
        QCoro::waitFor(model->repository->validateLease(kSpace, std::nullopt, Clock::system().wallNow()));
        services.urlOpener = &urlOpener;
        lendReactionAccessories(services, *model, Clock::system());
        window.resize(700, 400);
        // QWidget::repaint does nothing on a hidden widget, so the window has to be shown before a
        // benchmark paints it.
        window.show();
    }
    // Pending show and layout events are handled first, so that the paint sees the resulting
    // geometry. repaint then draws before it returns, whereas update() would only schedule the
    // drawing and could leave it outside the timed pass.
    void paint() {
        QCoreApplication::processEvents();
        window.repaint();
    }
};

Views &views() { return bench::sharedFixture<Views>(); }

void BM_PickerOpenToFirstPaint(benchmark::State &state) {
    Views &v = views();
    for (auto _ : state) {
        ReactionPicker picker(reactedMessage(3, 0), [](const QString &) {}, [] {}, &v.window);
        picker.show();
        v.paint();
    }
}

void BM_PickerSearchKeystroke(benchmark::State &state) {
    Views &v = views();
    ReactionPicker picker(reactedMessage(3, 0), [](const QString &) {}, [] {}, &v.window);
    picker.show();
    picker.searchField()->setVisible(true);
    picker.searchField()->setFocus();
    v.paint();
    bool typed = false;
    for (auto _ : state) {
        typed = !typed;
        // Passes alternate between typing h and deleting it, so the search text goes from empty to
        // one letter and back and does not grow. The line edit inserts the event's text, so the
        // press must carry it; backspace is known by its key code.
        QKeyEvent press(QEvent::KeyPress, typed ? Qt::Key_H : Qt::Key_Backspace, Qt::NoModifier,
                        typed ? QStringLiteral("h") : QString());
        QCoreApplication::sendEvent(picker.searchField(), &press);
        v.paint();
    }
    state.counters["cells"] = double(picker.cells().size());
}

void BM_RowWithTwentyPills(benchmark::State &state) {
    Views &v = views();
    MessageRow row(*v.model, v.services, &v.window);
    row.setGeometry(0, 0, 700, 200);
    row.show();
    // Rounds 0 and 1 show message 0 with shifts 0 and 1, rounds 2 and 3 show message 1, and so on.
    // The first pill therefore counts 1 on a new message and 2 in the round after it.
    int round = 0;
    for (auto _ : state) {
        // Every second round the same message with new counts: its pills are kept.
        const ChatMessage message = reactedMessage(20, round / 2, round % 2);
        ++round;
        row.setValue({v.model.get(), message, 1.0, 0, false});
        // The height depends on the message just set, so it is asked for after setValue and before
        // the paint.
        row.setGeometry(0, 0, 700, row.heightForWidth(700));
        v.paint();
    }
}

void BM_PopoverOnStoredPage(benchmark::State &state) {
    Views &v = views();
    const ChatMessage message = reactedMessage(1, 1);
    ReactionPill pill(*v.model, Clock::system(), message, message.reactions.first(), 1.0, &v.window);
    pill.show();
    for (auto _ : state) {
        pill.showReactionDetails();
        // The page arrives through the event loop, so the loop has to run until loading ends.
        // WaitForMoreEvents sleeps until something comes in instead of spinning.
        while (pill.popoverContent()->isLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        pill.popover()->repaint();
        state.PauseTiming();
        // Closing is not part of opening, so it happens while the timing is paused. The key goes
        // to the pill, and pending events are handled so that what the closing posted does not
        // fall into the next pass.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&pill, &escape);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

// Qt picks its platform plugin while the application object is constructed, so the variable must
// be set before runBenchmarks makes it.
int main(int argc, char **argv) {
    // Measured without a display server, the same on every machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QApplication>(argc, argv, [] {
        benchmark::RegisterBenchmark("ReactionStoreHit", BM_StoreHit)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("ReactionStoreTenCallersJoinOneLoad", BM_StoreTenCallersJoinOneLoad)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("ReactionStoreInvalidateConversationOver1000Versions",
                                     BM_StoreInvalidateConversation)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("ReactionStoreInvalidateMessageOver1000Versions", BM_StoreInvalidateMessage)
            ->Unit(benchmark::kMicrosecond);
        // The store cases above let the library choose the number of iterations; the view cases go
        // through timeSingleRuns, as each single action has to fit in a frame and an average would
        // hide the slow ones.
        timeSingleRuns(benchmark::RegisterBenchmark("ReactionPickerOpenToFirstPaint", BM_PickerOpenToFirstPaint),
                       kRunsPerCase);
        timeSingleRuns(benchmark::RegisterBenchmark("ReactionPickerSearchKeystroke", BM_PickerSearchKeystroke),
                       kRunsPerCase);
        timeSingleRuns(benchmark::RegisterBenchmark("ReactionRowWith20PillsPainted", BM_RowWithTwentyPills),
                       kRunsPerCase);
        timeSingleRuns(benchmark::RegisterBenchmark("ReactionPopoverOpenOnStoredPage", BM_PopoverOnStoredPage),
                       kRunsPerCase);
    });
}
