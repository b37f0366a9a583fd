/*
 * Runs the benchmark from the start marker to the written summary. run() checks its preconditions,
 * takes the model offline, then awaits the phases of the chosen mode one after the other on the
 * same model and views. The phases share one Samples map: each triggers an action, waits for the
 * duration that InteractionMetrics reports for it and appends that. A phase that returns false
 * ends the measuring, and the shortfall shows up as too few samples in the summary. Because the
 * model can go away during a wait, the token is checked after waits, before the model or views are
 * used again.
 */
#include "App/AppModel/Metrics/QAInteractionBenchmark.h"

#include "App/AppModel/AppModel.h"
#include "App/AppModel/Metrics/InteractionMetrics.h"
#include "App/AppModel/Metrics/LocalInteractionStats.h"
#include "App/AppModel/Metrics/QABenchmarkViews.h"

#include <QSet>

#include <algorithm>

namespace orvane {

namespace {

const QString kPaletteOpen = QStringLiteral("palette_open");
const QString kPaletteFilter = QStringLiteral("palette_filter");
// Only used to wait for the closed palette to be drawn. Its durations are never added to the
// samples, so it does not appear in the summary.
const QString kPaletteClose = QStringLiteral("benchmark_palette_close");
const QString kConversationCached = QStringLiteral("conversation_cached");
const QString kTimelineScroll = QStringLiteral("timeline_scroll");
const QString kCachedSearch = QStringLiteral("cached_search");

// The duration of the measurement with `ticket`, or nothing after the timeout.
QCoro::Task<std::optional<double>> measure(const QString &name, quint64 ticket, Clock &clock) {
    co_return co_await InteractionMetrics::waitForDuration(name, ticket, QAInteractionBenchmark::kDurationTimeout,
                                                           clock);
}

// Appends the latest duration of `name`; false on a timeout.
QCoro::Task<bool> recordLatest(const QString &name, QAInteractionBenchmark::Samples &samples, Clock &clock) {
    // Looks up the ticket that is open for `name` now, so the action that starts the measurement
    // has to come before this call.
    const std::optional<double> duration = co_await QAInteractionBenchmark::latestDuration(name, clock);
    if (!duration)
        co_return false;
    samples[name].append(*duration);
    co_return true;
}

void hideSearch(AppModel &model) {
    if (model.searchVisible())
        model.setSearchVisible(false);
}

// Every phase stops at the first wait after which `ended` is cancelled: the model is gone then,
// and the views with it.
QCoro::Task<bool> runPalettePhase(AppModel &model, const std::function<void(const QString &)> &driver,
                                  QAInteractionBenchmark::Samples &samples, Clock &clock, CancelToken ended) {
    for (int i = 0; i < QAInteractionBenchmark::kRepetitions; ++i) {
        // When no close measurement can be started, the opening below goes ahead without waiting
        // for the closed state.
        model.setPalette(false);
        // The main window's probe tells when the closed palette has left the screen, so that
        // every opening starts from a drawn, closed state.
        if (const std::optional<quint64> close = InteractionMetrics::start(kPaletteClose)) {
            // The name is set before the revision goes up, so that whatever reacts to the new
            // revision already finds it.
            model.setPerformanceDrawNames({kPaletteClose});
            model.setPerformanceRevision(model.performanceRevision() + 1);
            const std::optional<double> closed = co_await measure(kPaletteClose, *close, clock);
            if (!closed || ended.isCancelled())
                co_return false;
        }
        // No ticket is taken here: "palette_open" must have been started by the time recordLatest
        // looks for it, otherwise the phase ends without waiting.
        model.setPalette(true);
        if (!co_await recordLatest(kPaletteOpen, samples, clock) || ended.isCancelled())
            co_return false;
        // Started before the driver runs, so that the duration includes setting the query and the
        // redraw. The explicit ticket ties the wait to this very measurement.
        const std::optional<quint64> filter = InteractionMetrics::start(kPaletteFilter);
        if (!filter)
            co_return false;
        // Consecutive queries differ, "pro" on even rounds and "des" on odd ones, so each round
        // changes the query.
        driver(i % 2 == 0 ? QStringLiteral("pro") : QStringLiteral("des"));
        const std::optional<double> filtered = co_await measure(kPaletteFilter, *filter, clock);
        if (!filtered || ended.isCancelled())
            co_return false;
        samples[kPaletteFilter].append(*filtered);
    }
    // Leaves the palette closed for the next phase; after an early return, restore() closes it if
    // the model is still there.
    model.setPalette(false);
    co_return true;
}

QCoro::Task<bool> runScrollPhase(QABenchmarkViews &views, QAInteractionBenchmark::Samples &samples, Clock &clock,
                                 CancelToken ended) {
    // Fetched when the phase begins, not at the start of the run; with no timeline attached by
    // then the phase fails.
    const std::function<void(bool)> driver = views.timelineDriver();
    if (!driver)
        co_return false;
    for (int i = 0; i < QAInteractionBenchmark::kRepetitions; ++i) {
        // The first call scrolls one page up from the bottom; then they alternate.
        driver(i % 2 == 1);
        if (!co_await recordLatest(kTimelineScroll, samples, clock) || ended.isCancelled())
            co_return false;
    }
    co_return true;
}

QCoro::Task<bool> runCachedSearchPhase(AppModel &model, QAInteractionBenchmark::Samples &samples, Clock &clock,
                                       CancelToken ended) {
    QStringList texts;
    for (const ChatMessage &message : model.messages())
        texts.append(message.text);
    // Two different terms are needed: with one, every round after the first would set the text
    // that is already there.
    const QStringList terms = QAInteractionBenchmark::searchTerms(texts);
    if (terms.size() < 2)
        co_return false;
    // The result of the wait that follows is dropped on purpose: a timeout there does not end the
    // phase, it only means that no earlier search is waited for any longer.
    model.openSearch(true);
    // The search that opening started is drawn before the first measured one.
    (void)co_await QAInteractionBenchmark::latestDuration(kCachedSearch, clock);
    for (int i = 0; i < QAInteractionBenchmark::kRepetitions; ++i) {
        if (ended.isCancelled())
            co_return false;
        // Only the first two terms in sorted order are used, in turn.
        model.setSearchText(terms.at(i % 2));
        model.scheduleLocalSearch();
        if (!co_await recordLatest(kCachedSearch, samples, clock))
            co_return false;
    }
    // The last round's wait may have ended with a cancel, which the check at the top of the loop
    // no longer sees.
    co_return !ended.isCancelled();
}

} // namespace

// `name` is taken by value because it has to live in the coroutine's frame: measure() holds a
// reference to it across the wait.
QCoro::Task<std::optional<double>> QAInteractionBenchmark::latestDuration(QString name, Clock &clock) {
    // Without a ticket for `name` the answer is nothing at once; the timeout applies only to a
    // measurement that was started.
    const QHash<QString, quint64> tickets = InteractionMetrics::openTickets({name});
    if (!tickets.contains(name))
        co_return std::nullopt;
    co_return co_await measure(name, tickets.value(name), clock);
}

// Turns the clock's CancellationError into false, so callers can test a result instead of
// catching. Other exceptions pass through to the awaiting caller.
QCoro::Task<bool> QAInteractionBenchmark::pause(double seconds, Clock &clock, CancelToken token) {
    bool cancelled = false;
    try {
        co_await clock.sleep(seconds, token);
    } catch (const CancellationError &) {
        cancelled = true;
    }
    co_return !cancelled;
}

// Example: "The app, app v2 runs" gives "The", "app" and "runs". "v2" is too short, the second
// "app" is a duplicate, and capitals sort before small letters.
QStringList QAInteractionBenchmark::searchTerms(const QStringList &texts) {
    QSet<QString> words;
    for (const QString &text : texts) {
        QList<char32_t> word;
        const auto keep = [&] {
            if (word.size() >= 3)
                words.insert(QString::fromUcs4(word.constData(), word.size()));
            word.clear();
        };
        // Walks whole code points, so a letter that takes two UTF-16 units is classified correctly
        // and counts as one character.
        for (const char32_t point : text.toUcs4()) {
            if (QChar::isLetterOrNumber(point))
                word.append(point);
            else
                keep();
        }
        // A word that reaches the end of the text has no separator after it and is kept here.
        keep();
    }
    QStringList sorted(words.begin(), words.end());
    // A QSet has no fixed order; sorting makes the same texts yield the same two search terms in
    // every run.
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QCoro::Task<bool> QAInteractionBenchmark::runConversationPhase(AppModel &model, int repetitions, Samples &samples,
                                                               Clock &clock, CancelToken ended) {
    // A copy made before the first wait, so changes to the model's list during the phase do not
    // change which conversations are switched. With a single conversation, i % 1 is 0 and the same
    // one is selected each time.
    const QList<Conversation> list = model.conversations().mid(0, 2);
    if (repetitions == 0)
        co_return true;
    if (list.isEmpty())
        co_return false;
    for (int i = 0; i < repetitions; ++i) {
        co_await model.selectConversation(list.at(i % list.size()).id);
        // The token is tested before the wait, as selecting may have outlived the model, and again
        // after it, before the next round uses the model.
        if (ended.isCancelled() || !co_await recordLatest(kConversationCached, samples, clock) || ended.isCancelled())
            co_return false;
    }
    co_return true;
}

// Goes through the model, so it must not be called once the token is cancelled.
void QAInteractionBenchmark::restore(AppModel &model, bool online) {
    model.setPalette(false);
    hideSearch(model);
    if (model.online() != online)
        model.setOnline(online);
}

// `model` and `views` are references that must stay valid until the token is cancelled or the run
// ends. `context` is a copy in the coroutine's frame, which is why `ended` below can refer to its
// token.
QCoro::Task<std::optional<QAInteractionBenchmark::Summary>>
QAInteractionBenchmark::run(AppModel &model, QABenchmarkViews &views, Context context) {
    if (!isEnabled(context.launch, context.bundleIdentifier))
        co_return std::nullopt;
    Clock &clock = *context.clock;
    const auto failed = [&](const char *name) {
        const Summary summary = Summary::failure(QString::fromLatin1(name));
        writeSummary(summary, context.launch);
        return summary;
    };
    // This failure and the two below return before anything in the model was changed, so they need
    // no restore().
    if (!co_await waitForStartMarker(context))
        co_return failed("benchmark_start_handshake");
    if (!co_await pause(kSettlePause, clock, context.token) || context.token.isCancelled())
        co_return failed("benchmark_start_settle");
    const std::function<void(const QString &)> paletteDriver = views.paletteDriver();
    // Only a demo model with a repository is driven. Two conversations are the minimum because the
    // scroll-only mode selects the second one, and without either source of metrics no duration
    // would arrive.
    if (!model.isDemo() || !model.repository || model.conversations().size() < 2
        || !(InteractionMetrics::isQAMetricsEnabled() || LocalInteractionStats::shared().enabled()) || !paletteDriver)
        co_return failed("benchmark_setup");

    // Read before the model is taken offline, as restore() needs the earlier value at the end.
    const bool online = model.online();
    model.setOnline(false);
    const Mode chosen = mode(context.launch);
    Samples samples;
    // Creates an empty entry for each name. A phase that is never reached then still appears in
    // the summary, with 0 samples and not passed, instead of being left out.
    for (const QString &name : names(chosen))
        samples[name];

    const CancelToken &ended = context.token;
    switch (chosen) {
    case Mode::conversationOnly:
        model.setPalette(false);
        hideSearch(model);
        (void)co_await runConversationPhase(model, kRepetitions, samples, clock, ended);
        break;
    case Mode::scrollOnly: {
        model.setPalette(false);
        hideSearch(model);
        // The switch is waited for but not recorded, so that scrolling starts on a conversation
        // that has been drawn.
        co_await model.selectConversation(model.conversations().at(1).id);
        if (!ended.isCancelled() && co_await QAInteractionBenchmark::latestDuration(kConversationCached, clock)
            && !ended.isCancelled())
            (void)co_await runScrollPhase(views, samples, clock, ended);
        break;
    }
    case Mode::full:
        // The && chain sets the order and stops at the first phase that fails; the later ones keep
        // their empty entries.
        if (co_await runPalettePhase(model, paletteDriver, samples, clock, ended)
            && co_await runConversationPhase(model, kRepetitions, samples, clock, ended)
            && co_await runScrollPhase(views, samples, clock, ended)
            && co_await runCachedSearchPhase(model, samples, clock, ended))
            co_await openSettingsWindow(model, kRepetitions, samples, views, context);
        break;
    }

    // Reached after a cancel too: it works on the samples and the launch environment alone and
    // never touches the model.
    const Summary summary = summarize(samples, kRepetitions, context.launch);
    // Nothing is left to put back once the model has gone.
    if (!ended.isCancelled())
        restore(model, online);
    co_return summary;
}

} // namespace orvane
