// The meeting and new-conversation sheets as the window shows them, offscreen: from the model's
// flag to the sheet's first paint for the join sheet over the QA scale fixture's largest
// conversation (100,000 messages, a Meet link in one of each 1,000), the meeting sheet over 100,000
// conversations, and the new-conversation sheet; from the flag to the join sheet's links listed,
// found off the main thread; and from the directory's answer of 500 people to the matches painted.
// Each reports median and p95 in milliseconds; 16 ms is one frame.
#include "App/AppModel/AppModel.h"
#include "App/AppModel/Meetings/NewDMSheet.h"
#include "App/Meetings/JoinMeetingSheetView.h"
#include "App/Meetings/MeetingSheetView.h"
#include "App/Meetings/NewDMSheetView.h"
#include "App/Operations/ModelOperations.h"
#include "App/Shell/ModelSheets.h"
#include "App/Shell/ShellViews.h"
#include "App/Widgets/RowListView.h"
#include "Platform/Pasteboard.h"
#include "Platform/VirtualClock.h"
#include "Store/EncryptedRepository.h"

#include "BenchModelEnvironment.h"
#include "EventLoopWait.h"
#include "QAScaleConversations.h"
#include "QAScaleMessages.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"
#include "tests/support/UnusedChatService.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

using namespace orvane;

namespace {

constexpr qint64 kMessageCount = 100'000;
constexpr qint64 kConversationCount = 100'000;
constexpr int kPeopleCount = 500;
constexpr int kRepetitions = 30;
constexpr qsizetype kMessagesPerMeetLink = 1'000;

class NoPasteboard final : public Pasteboard {
public:
    void setString(const QString &) override {}
};

// A directory that answers every query with the same 500 people at once.
class Directory final : public UnusedChatService {
public:
    Directory() {
        for (int i = 0; i < kPeopleCount; ++i)
            answer.append({QStringLiteral("users/%1").arg(100000 + i), QStringLiteral("Person %1 Example").arg(i),
                           QStringLiteral("person%1@example.com").arg(i), std::nullopt});
    }
    // A copy: QCoro moves from a returned lvalue, and every repetition needs the whole answer.
    QCoro::Task<QList<ChatPerson>> people(QString, CancelToken) override { co_return QList<ChatPerson>(answer); }

    QList<ChatPerson> answer;
};

// The fixture's conversation with a Meet link in one message of each 1,000, ten links in turn.
QList<ChatMessage> messagesWithMeetLinks() {
    QList<ChatMessage> messages = bench::qaScaleMessages(kMessageCount);
    for (qsizetype i = kMessagesPerMeetLink / 2; i < messages.size(); i += kMessagesPerMeetLink) {
        const QChar last(char16_t(u'a' + (i / kMessagesPerMeetLink) % 10));
        messages[i].text += QStringLiteral(" https://meet.google.com/abc-defg-hi") + last;
    }
    return messages;
}

// Notes when the first widget of a type paints after being armed.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(const char *className) : m_className(className) { qApp->installEventFilter(this); }
    ~FirstPaint() override { qApp->removeEventFilter(this); }
    void arm() {
        m_painted = false;
        m_timer.start();
    }
    // Runs the event loop until the paint; the milliseconds from arm(), or none when it never came.
    std::optional<double> wait() {
        if (!bench::runEventsUntil([this] { return m_painted; }))
            return std::nullopt;
        return m_elapsed;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!m_painted && event->type() == QEvent::Paint && isWatched(watched)) {
            m_painted = true;
            m_elapsed = double(m_timer.nsecsElapsed()) / 1e6;
        }
        return false;
    }

private:
    // A list draws in its viewport, a child of its own.
    [[nodiscard]] bool isWatched(const QObject *watched) const {
        if (watched->inherits(m_className))
            return true;
        const auto *area = qobject_cast<const QAbstractScrollArea *>(watched->parent());
        return area && area->viewport() == watched && area->inherits(m_className);
    }

    const char *m_className;
    QElapsedTimer m_timer;
    bool m_painted = true;
    double m_elapsed = 0;
};

struct Bench {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    bench::NoUrlOpener urlOpener;
    NoPasteboard pasteboard;
    VirtualClock clock;
    AppModel model{bench::modelEnvironment(folder.path(), defaults, urlOpener)};
    std::shared_ptr<Directory> directory = std::make_shared<Directory>();
    ShellViews views;
    ModelOperations operations;
    QWidget window;
    std::unique_ptr<ModelSheets> sheets;

    Bench() {
        const QList<Conversation> conversations = bench::qaScaleConversations(kConversationCount);
        model.setAccount(ChatAccount{QStringLiteral("users/1"), QStringLiteral("ann@example.com"), QStringLiteral("Ann"),
                                     std::nullopt});
        model.service = directory;
        model.repository = std::make_shared<EncryptedRepository>(QStringLiteral("users/1"), folder.filePath("cache"),
                                                                 QByteArray(32, 'k'));
        model.setConversations(conversations);
        model.setSelectedID(conversations.at(kConversationCount / 2).id);
        model.setMessages(messagesWithMeetLinks());
        views.joinMeetingSheet = [this](AppModel &shown, QWidget *parent) -> QWidget * {
            return new JoinMeetingSheetView(shown, urlOpener, parent);
        };
        views.meetingSheet = [this](AppModel &shown, QWidget *parent) -> QWidget * {
            return new MeetingSheetView(shown, clock, urlOpener, pasteboard, parent);
        };
        views.newDMSheet = [this](AppModel &shown, QWidget *parent) -> QWidget * {
            return new NewDMSheetView(shown, clock, parent);
        };
        window.resize(1120, 760);
        window.show();
        sheets = std::make_unique<ModelSheets>(model, views, operations, window);
        QCoreApplication::processEvents();
    }
    void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

Bench &shared() {
    return bench::sharedFixture<Bench>();
}

void openSheet(benchmark::State &state, const char *className, void (AppModel::*setFlag)(bool)) {
    Bench &bench = shared();
    FirstPaint painted(className);
    for (auto _ : state) {
        painted.arm();
        (bench.model.*setFlag)(true);
        const std::optional<double> elapsed = painted.wait();
        (bench.model.*setFlag)(false);
        bench.settle();
        if (!elapsed) {
            state.SkipWithError("the sheet was never painted");
            break;
        }
        state.SetIterationTime(*elapsed / 1000.0);
    }
}

void BM_JoinSheetOpen(benchmark::State &state) {
    openSheet(state, "orvane::JoinMeetingSheetView", &AppModel::setJoinSheet);
}

// From the flag to the conversation's links listed in the join sheet.
void BM_JoinSheetLinksListed(benchmark::State &state) {
    Bench &bench = shared();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bench.model.setJoinSheet(true);
        const auto *view = bench.sheets->joinMeetingSheet()->findChild<JoinMeetingSheetView *>();
        const bool listed = bench::runEventsUntil([view] { return view->recentLinksList()->isVisible(); });
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;
        bench.model.setJoinSheet(false);
        bench.settle();
        if (!listed) {
            state.SkipWithError("the conversation's links were never listed");
            break;
        }
        state.SetIterationTime(elapsed / 1000.0);
    }
}

void BM_MeetingSheetOpen(benchmark::State &state) {
    openSheet(state, "orvane::MeetingSheetView", &AppModel::setMeetingSheet);
}

void BM_NewConversationSheetOpen(benchmark::State &state) {
    openSheet(state, "orvane::NewDMSheetView", &AppModel::setNewDMSheet);
}

// From the end of the pause after typing, when the directory answers, to the matches drawn.
void BM_DirectoryAnswer500(benchmark::State &state) {
    // Each repetition would wait its full time again for an answer that did not come the first time.
    static bool neverShown = false;
    if (neverShown) {
        state.SkipWithError("the directory's answer was not shown");
        return;
    }
    Bench &bench = shared();
    bench.model.setNewDMSheet(true);
    bench.settle();
    auto *view = bench.sheets->newDMSheet()->findChild<NewDMSheetView *>();
    FirstPaint painted("orvane::RowListView");
    for (auto _ : state) {
        view->field()->clear();
        view->sheet().setQuery(QString());
        bench.settle();
        view->sheet().setQuery(QStringLiteral("pe"));
        bench.settle();
        painted.arm();
        bench.clock.advance(NewDMSheet::kLookupDelay);
        const std::optional<double> elapsed = painted.wait();
        if (!elapsed || view->sheet().results().size() != kPeopleCount) {
            neverShown = true;
            state.SkipWithError("the directory's answer was not shown");
            break;
        }
        state.SetIterationTime(*elapsed / 1000.0);
    }
    bench.model.setNewDMSheet(false);
    bench.settle();
}

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks<QApplication>(argc, argv, [] {
        timeSingleRunsManually(benchmark::RegisterBenchmark("sheets/joinOpen100kMessages", BM_JoinSheetOpen),
                               kRepetitions);
        timeSingleRunsManually(benchmark::RegisterBenchmark("sheets/joinLinksListed100kMessages", BM_JoinSheetLinksListed),
                               kRepetitions);
        timeSingleRunsManually(benchmark::RegisterBenchmark("sheets/meetingOpen100kConversations", BM_MeetingSheetOpen),
                               kRepetitions);
        timeSingleRunsManually(benchmark::RegisterBenchmark("sheets/newConversationOpen", BM_NewConversationSheetOpen),
                               kRepetitions);
        timeSingleRunsManually(benchmark::RegisterBenchmark("sheets/directoryAnswer500", BM_DirectoryAnswer500),
                               kRepetitions);
    });
}
