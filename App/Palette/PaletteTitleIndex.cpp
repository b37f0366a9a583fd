#include "App/Palette/PaletteTitleIndex.h"

#include "Platform/BackgroundWork.h"
#include "Platform/CodeUnits.h"

#include <QHash>

#include <atomic>

namespace orvane {

namespace {

// Titles prepared per chunk of a long list, on several threads.
constexpr qsizetype kPrepareChunk = 4'096;

} // namespace

PaletteTitleIndex::PaletteTitleIndex(QList<Conversation> conversations, const PaletteTitleIndex *previous)
    : m_conversations(std::move(conversations)), m_titles(std::size_t(m_conversations.size())) {
    const qsizetype count = m_conversations.size();
    const qsizetype previousCount = previous ? previous->m_conversations.size() : 0;
    const qsizetype kept = std::min(previousCount, count);
    // Where each conversation of the previous list stands in this one, when it kept its id and
    // title: its prepared title and its place in the order of equal scores hold.
    std::vector<qsizetype> nowAt(std::size_t(previousCount), -1);
    std::vector<char> prepared(std::size_t(count), 0);
    std::atomic<bool> samePlaces = previous && previousCount == count;
    const auto reuse = [&](qsizetype position, qsizetype from) {
        m_titles[std::size_t(position)] = previous->m_titles[std::size_t(from)];
        prepared[std::size_t(position)] = 1;
        if (text::sameCodeUnits(previous->m_conversations.at(from).id, m_conversations.at(position).id))
            nowAt[std::size_t(from)] = position;
    };
    // Most conversations keep their place and title from one list to the next, usually sharing the
    // very text.
    inParallelChunks(kept, kPrepareChunk, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            if (text::sameCodeUnits(previous->m_conversations.at(i).title, m_conversations.at(i).title)) {
                reuse(i, i);
                if (nowAt[std::size_t(i)] == i)
                    continue;
            }
            samePlaces = false;
        }
    });
    if (samePlaces) {
        m_tieOrder = previous->m_tieOrder;
        return;
    }
    // A conversation that moved (a new message takes it to the top) shifts those it passed by one
    // place; any other is found by its id among those of the previous list that kept no place.
    const auto sameConversation = [&](qsizetype position, qsizetype from) {
        return from >= 0 && from < previousCount && nowAt[std::size_t(from)] < 0
               && text::sameCodeUnits(previous->m_conversations.at(from).id, m_conversations.at(position).id)
               && text::sameCodeUnits(previous->m_conversations.at(from).title, m_conversations.at(position).title);
    };
    if (previous) {
        for (qsizetype i = 0; i < count; ++i) {
            if (prepared[std::size_t(i)])
                continue;
            for (const qsizetype from : {i - 1, i + 1}) {
                if (sameConversation(i, from)) {
                    reuse(i, from);
                    break;
                }
            }
        }
        QHash<QString, qsizetype> moved;
        for (qsizetype from = 0; from < previousCount; ++from) {
            if (nowAt[std::size_t(from)] < 0)
                moved.insert(previous->m_conversations.at(from).id, from);
        }
        for (qsizetype i = 0; i < count && !moved.isEmpty(); ++i) {
            if (prepared[std::size_t(i)])
                continue;
            const Conversation &conversation = m_conversations.at(i);
            const auto found = moved.constFind(conversation.id);
            if (found == moved.cend())
                continue;
            const qsizetype from = found.value();
            moved.erase(found);
            if (text::sameCodeUnits(previous->m_conversations.at(from).title, conversation.title))
                reuse(i, from);
        }
    }
    inParallelChunks(count, kPrepareChunk, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            if (!prepared[std::size_t(i)])
                m_titles[std::size_t(i)] = FuzzyMatcher::PreparedText(FuzzyMatcher::normalize(m_conversations.at(i).title));
        }
    });
    m_tieOrder = previous ? FuzzyMatcher::tieOrder(m_conversations, m_titles, previous->m_tieOrder, nowAt)
                          : FuzzyMatcher::tieOrder(m_conversations, m_titles);
}

std::vector<qsizetype> PaletteTitleIndex::rank(const QString &query) const {
    return FuzzyMatcher::rankInTieOrder(m_titles, m_tieOrder, query);
}

std::vector<qsizetype> PaletteTitleIndex::rank(const QString &query, const QString &earlier,
                                               const std::vector<qsizetype> &earlierMatches) const {
    if (!FuzzyMatcher::narrows(FuzzyMatcher::normalize(earlier), FuzzyMatcher::normalize(query)))
        return rank(query);
    std::vector<bool> among(m_titles.size());
    for (const qsizetype position : earlierMatches)
        among[std::size_t(position)] = true;
    return FuzzyMatcher::rankInTieOrder(m_titles, m_tieOrder, query, &among);
}

} // namespace orvane
