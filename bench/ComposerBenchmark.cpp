// The composer per keystroke, one keystroke per run. The document alone: in a 10,000-character
// draft with 100 chips, the edit, the token form written back as the draft and the suggestions'
// refresh; '@ad' ranked over 1,000 members. The real editor, shown at a fixed width with its
// layout and painted after each step: the same keystroke as a key event through the editor, its
// draft write and the owner's update; '@ad' typed into it; relabelling 100 chips when the members
// change. Reports the median and 95th percentile of single runs in milliseconds; each must fit
// within one 16 ms frame.
#include "App/Composer/ComposerSuggestions.h"
#include "App/Composer/ComposerText.h"
#include "App/Composer/ComposerTextView.h"
#include "App/Composer/NativeComposer.h"

#include "QtBenchmarkMain.h"
#include "SingleRunStatistics.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// A document the suggestions read, as the editor would offer it.
class BenchEditor final : public QObject, public ComposerSuggestionEditor {
public:
    QTextDocument document;
    QTextCursor cursor{&document};

    QString suggestionText() const override { return document.toRawText(); }
    ComposerTextRange selectedRange() const override { return {cursor.position(), 0}; }
    bool canFocus() const override { return true; }
    bool hasMarkedText() const override { return false; }
    bool hasFocusInWindow() const override { return true; }
    void takeFocus() override {}
    void insertComposerText(ComposerTextRange range, const QString &tokenForm,
                            const QList<ChatMember> &members) override {
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        orvane::insertComposerText(cursor, tokenForm, members, QFont());
    }
};

QList<ChatMember> members(int count) {
    static const char *const first[] = {"Ada", "Adrian", "Bea", "Chidi", "Dana", "Eli", "Farah", "Gus", "Hana", "Ivo"};
    QList<ChatMember> members;
    for (int i = 0; i < count; ++i) {
        ChatMember member;
        member.id = QStringLiteral("users/%1").arg(100000 + i);
        member.name = QStringLiteral("%1 Member %2").arg(QString::fromLatin1(first[i % 10])).arg(i);
        member.email = QStringLiteral("person%1@example.com").arg(i);
        members.append(member);
    }
    return members;
}

// 100 chips among plain words, 10,000 characters as shown in the editor.
QString largeDraft() {
    QString draft;
    int chip = 0;
    qsizetype shown = 0;
    while (shown < 10000) {
        if (chip < 100 && shown % 100 == 0) {
            draft += QStringLiteral("<users/%1>").arg(100000 + chip++);
            ++shown;
            continue;
        }
        const QString word = (shown % 700 == 350) ? QStringLiteral("\n") : QStringLiteral("w ");
        draft += word;
        shown += word.size();
    }
    return draft;
}

void BM_KeystrokeInLargeDraft(benchmark::State &state) {
    BenchEditor editor;
    const QList<ChatMember> people = members(100);
    orvane::insertComposerText(editor.cursor, largeDraft(), people, QFont());
    editor.cursor.setPosition(editor.document.characterCount() / 2);
    ComposerSuggestions suggestions;
    suggestions.setEditor(&editor);
    suggestions.index = ComposerMemberIndex(people);
    QString draft;
    for (auto _ : state) {
        editor.cursor.insertText(QStringLiteral("x"));
        draft = serializedComposerText(editor.document, false);
        suggestions.refresh();
        benchmark::DoNotOptimize(draft);
    }
    state.counters["draft_chars"] = double(draft.size());
}

void BM_MentionRankingOverThousandMembers(benchmark::State &state) {
    BenchEditor editor;
    ComposerSuggestions suggestions;
    suggestions.setEditor(&editor);
    suggestions.allowsAll = true;
    suggestions.index = ComposerMemberIndex(members(1000));
    editor.cursor.insertText(QStringLiteral("Hello @a"));
    for (auto _ : state) {
        // One keystroke: '@a' becomes '@ad' and the list is ranked again.
        editor.cursor.insertText(QStringLiteral("d"));
        suggestions.refresh();
        benchmark::DoNotOptimize(suggestions.items());
        state.PauseTiming();
        editor.cursor.deletePreviousChar();
        suggestions.refresh();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(suggestions.items().size());
}

// A shown editor as a composer bar configures it, its draft kept here.
struct ShownEditor {
    QString draft;
    ComposerSuggestions suggestions;
    QList<ChatMember> people;
    NativeComposer::Coordinator *coordinator;
    QWidget window;

    explicit ShownEditor(QList<ChatMember> members) : people(std::move(members)) {
        coordinator = new NativeComposer::Coordinator(value(), &window);
        window.resize(600, 84);
        coordinator->view().setGeometry(0, 0, 600, 84);
        window.show();
        coordinator->update(value());
        settle();
    }
    NativeComposer value() {
        NativeComposer composer;
        composer.text = [this] { return draft; };
        composer.setText = [this](QString text) {
            draft = std::move(text);
            // The owner redraws with the new draft, as the bar does on the model's change.
            coordinator->update(value());
        };
        composer.suggestions = &suggestions;
        composer.members = people;
        composer.allowsAll = true;
        composer.scope = QStringLiteral("bench");
        return composer;
    }
    ComposerTextView &view() const { return coordinator->view(); }
    void key(int key, const QString &text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&view(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&view(), &release);
    }
    // The deferred refresh and a paint of what changed.
    void settle() {
        QCoreApplication::processEvents();
        view().viewport()->repaint();
    }
};

void BM_KeystrokeInShownEditor(benchmark::State &state) {
    ShownEditor editor(members(100));
    editor.draft = largeDraft();
    editor.coordinator->update(editor.value());
    QTextCursor cursor = editor.view().textCursor();
    cursor.setPosition(editor.view().document()->characterCount() / 2);
    editor.view().setTextCursor(cursor);
    editor.settle();
    for (auto _ : state) {
        editor.key(Qt::Key_X, QStringLiteral("x"));
        editor.settle();
    }
    state.counters["draft_chars"] = double(editor.draft.size());
}

void BM_MentionInShownEditor(benchmark::State &state) {
    ShownEditor editor(members(1000));
    editor.view().insertPlainText(QStringLiteral("Hello @a"));
    editor.settle();
    for (auto _ : state) {
        editor.key(Qt::Key_D, QStringLiteral("d"));
        editor.settle();
        benchmark::DoNotOptimize(editor.suggestions.items());
        state.PauseTiming();
        editor.key(Qt::Key_Backspace, QString());
        editor.settle();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(editor.suggestions.items().size());
}

void BM_RelabelHundredChips(benchmark::State &state) {
    ShownEditor editor(members(100));
    editor.draft = largeDraft();
    editor.coordinator->update(editor.value());
    editor.settle();
    QList<ChatMember> renamed = editor.people;
    for (ChatMember &member : renamed)
        member.name += QStringLiteral(" (renamed)");
    const QList<ChatMember> original = editor.people;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        editor.people = flip ? renamed : original;
        editor.coordinator->update(editor.value());
        editor.settle();
    }
    state.counters["draft_chars"] = double(editor.draft.size());
}

} // namespace

int main(int argc, char **argv) {
    // Measured without a display server, the same on every machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return runBenchmarks<QApplication>(argc, argv, [] {
        timeSingleRuns(benchmark::RegisterBenchmark("ComposerKeystrokeIn10000CharacterDraftWith100Chips",
                                                    BM_KeystrokeInLargeDraft),
                       200);
        timeSingleRuns(benchmark::RegisterBenchmark("ComposerMentionRankingAdOver1000Members",
                                                    BM_MentionRankingOverThousandMembers),
                       200);
        timeSingleRuns(benchmark::RegisterBenchmark("ComposerEditorKeystrokeIn10000CharacterDraftWith100Chips",
                                                    BM_KeystrokeInShownEditor),
                       200);
        timeSingleRuns(benchmark::RegisterBenchmark("ComposerEditorMentionAdOver1000Members", BM_MentionInShownEditor),
                       200);
        timeSingleRuns(benchmark::RegisterBenchmark("ComposerEditorRelabel100Chips", BM_RelabelHundredChips), 200);
    });
}
