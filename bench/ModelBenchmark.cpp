// Writes to the app model's observed state at the QA scale: 100,000 conversations and 2,000
// messages, each written equal (nothing to notify) and with one element changed (one signal and,
// for the messages, a timeline rebuild), and a settings assignment that rewrites the settings file.
// Each repetition times one write, so the aggregates are the median and 95th percentile of single
// writes; the goal is a 95th percentile inside one 60 Hz frame (16 ms).
#include "App/AppModel/AppModel.h"

#include "BenchModelEnvironment.h"
#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace orvane;

namespace {

constexpr int kConversationCount = 100'000;
constexpr int kMessageCount = 2'000;
constexpr int kWritesPerCase = 200;


// Built anew on every call, so two lists are equal without sharing any storage.
QList<Conversation> conversations(int changedIndex = -1) {
    QList<Conversation> list;
    list.reserve(kConversationCount);
    for (int i = 0; i < kConversationCount; ++i) {
        Conversation conversation(QStringLiteral("spaces/AAAA%1").arg(i), QStringLiteral("Conversation %1").arg(i),
                                  Conversation::Kind(i % 3), QStringLiteral("Last message from member %1").arg(i % 97),
                                  Timestamp{700'000'000.0 + i}, i % 7 == 0, i % 50 == 0, 3 + i % 40, false,
                                  std::nullopt);
        if (i == changedIndex)
            conversation.title += QStringLiteral(" (renamed)");
        list.append(conversation);
    }
    return list;
}

QList<ChatMessage> messages(int changedIndex = -1) {
    QList<ChatMessage> list;
    list.reserve(kMessageCount);
    for (int i = 0; i < kMessageCount; ++i) {
        ChatMessage message;
        message.id = QStringLiteral("spaces/AAAA1/messages/%1").arg(i);
        message.spaceID = QStringLiteral("spaces/AAAA1");
        message.threadID = QStringLiteral("spaces/AAAA1/threads/%1").arg(i / 4);
        message.isThreadReply = i % 4 != 0;
        message.senderID = QStringLiteral("users/%1").arg(i % 11);
        message.senderName = QStringLiteral("Member %1").arg(i % 11);
        message.text = QStringLiteral("Message %1 about the plan for the next release and who reviews it").arg(i);
        message.createdAt = Timestamp{700'000'000.0 + i};
        if (i == changedIndex)
            message.text += QStringLiteral(" (edited)");
        list.append(message);
    }
    return list;
}

struct Bench {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath("settings.json")};
    bench::NoUrlOpener urlOpener;
    std::unique_ptr<AppModel> model =
        std::make_unique<AppModel>(bench::modelEnvironment(folder.path(), defaults, urlOpener));
};

Bench &bench() {
    return bench::sharedFixture<Bench>();
}

// Times writing `written` over `stored`, which is written first, untimed.
template <typename List, typename Write>
void timeWrite(benchmark::State &state, const List &stored, const List &written, Write write) {
    AppModel &model = *bench().model;
    write(model, stored);
    for (auto _ : state)
        write(model, written);
}


template <typename Body>
void registerWrite(const char *name, Body body) {
    timeSingleRuns(benchmark::RegisterBenchmark(name, body), kWritesPerCase);
}

void registerWrites() {
    static const QList<Conversation> conversationsA = conversations();
    static const QList<Conversation> conversationsB = conversations();
    static const QList<Conversation> conversationsChanged = conversations(kConversationCount / 2);
    static const QList<ChatMessage> messagesA = messages();
    static const QList<ChatMessage> messagesB = messages();
    static const QList<ChatMessage> messagesChanged = messages(kMessageCount / 2);
    const auto setConversations = [](AppModel &model, const QList<Conversation> &list) { model.setConversations(list); };
    const auto setMessages = [](AppModel &model, const QList<ChatMessage> &list) { model.setMessages(list); };

    registerWrite("conversations100kEqual", [=](benchmark::State &state) {
        timeWrite(state, conversationsA, conversationsB, setConversations);
    });
    registerWrite("conversations100kOneChanged", [=](benchmark::State &state) {
        timeWrite(state, conversationsA, conversationsChanged, setConversations);
    });
    registerWrite("messages2kEqual", [=](benchmark::State &state) {
        timeWrite(state, messagesA, messagesB, setMessages);
    });
    registerWrite("messages2kOneChanged", [=](benchmark::State &state) {
        timeWrite(state, messagesA, messagesChanged, setMessages);
    });
    registerWrite("settingAssignment", [](benchmark::State &state) {
        AppModel &model = *bench().model;
        // Every repetition assigns the other value, so the settings file is rewritten each time.
        static bool larger = false;
        for (auto _ : state) {
            larger = !larger;
            model.setTextScale(larger ? 1.25 : 1.0);
        }
    });
}

} // namespace

int main(int argc, char **argv) {
    return runBenchmarks(argc, argv, registerWrites);
}
