#pragma once

#include <QtGlobal>

namespace orvane {

// The bounds of one account's cache. The defaults are the product's; tests shrink them so that
// trims and the capacity check can be reached with a few rows.
struct CacheLimits {
    // A confirmation of access keeps cached content visible for this long.
    static constexpr double leaseDuration = 86'400;
    // "PRAGMA page_size" without an answer.
    static constexpr qint64 defaultPageSize = 4'096;

    // Messages created longer ago than this (90 days) are kept in memory only.
    double retentionAge = 7'776'000;
    // Rows in the messages table after a batch that inserted rows.
    qint64 messageLimit = 100'000;
    // Used bytes of the database file (pages in use times page size).
    qint64 sizeLimit = 1'000'000'000;
    // Oldest messages removed per round of the capacity check.
    qint64 trimRound = 1'000;
    // Entries of the in-memory history.
    qsizetype transientLimit = 2'000;
    // Estimated bytes of the decoded message lists kept for reading a place again: the two
    // largest conversations a workspace shows (40,000 messages each) fit, so switching between
    // them never decodes either again.
    qint64 decodedMessageBytes = 128 * 1024 * 1024;
    // A search text with more full-text matches than this walks an index newest first, testing
    // each row against the text; a rarer one starts from its matches.
    qint64 searchPlanThreshold = 1'000;
    // Rows of the walked index in the first slice that such a search tests against the text,
    // before it walks the whole index.
    qint64 searchFirstWalk = 1'000;
};

} // namespace orvane
