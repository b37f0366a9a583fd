#include "App/Palette/PaletteTitleIndex.h"

#include "Platform/BackgroundWork.h"
#include "Platform/CodeUnits.h"

#include <atomic>

namespace orvane {

namespace {

// Titles prepared per chunk of a long list, on several threads.
constexpr qsizetype kPrepareChunk = 4'096;

} // namespace

PaletteTitleIndex::PaletteTitleIndex(QList<Conversation> conversations, const PaletteTitleIndex *previous)
    : m_conversations(std::move(conversations)), m_titles(std::size_t(m_conversations.size())) {
    const qsizetype count = m_conversations.size();
    const qsizetype kept = previous ? std::min(previous->m_conversations.size(), count) : 0;
    std::atomic<bool> samePlaces = previous && previous->m_conversations.size() == count;
    inParallelChunks(count, kPrepareChunk, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const Conversation &conversation = m_conversations.at(i);
            // Most conversations keep their place and title from one list to the next, usually
            // sharing the very text.
            if (i < kept && text::sameCodeUnits(previous->m_conversations.at(i).title, conversation.title)) {
                m_titles[std::size_t(i)] = previous->m_titles[std::size_t(i)];
                if (!text::sameCodeUnits(previous->m_conversations.at(i).id, conversation.id))
                    samePlaces = false;
                continue;
            }
            samePlaces = false;
            m_titles[std::size_t(i)] = FuzzyMatcher::PreparedText(FuzzyMatcher::normalize(conversation.title));
        }
    });
    m_tieOrder = samePlaces ? previous->m_tieOrder : FuzzyMatcher::tieOrder(m_conversations, m_titles);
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
