#pragma once

#include <QStringView>

#include <vector>

namespace orvane {

// The backtick runs of one message, for finding where a code span closes: at the next run of
// exactly its opener's length. The message is read once, at the first question, so that openers
// that never close do not each read the rest of it. Storage is kept from message to message.
class BacktickRuns final {
public:
    // Answers are about `text` from now on, which must outlive them.
    void reset(QStringView text);

    // The start of the first whole run of exactly `length` backticks at or after `from`, or -1.
    // `from` must not decrease between resets.
    [[nodiscard]] qsizetype next(qsizetype from, qsizetype length);

private:
    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        // The next run of the same length, or -1.
        qsizetype nextOfLength = -1;
    };

    void read();

    QStringView m_text;
    bool m_read = false;
    std::vector<Run> m_runs;
    // Per length: the first run of that length not yet passed, or -1.
    std::vector<qsizetype> m_nextOfLength;
};

} // namespace orvane
