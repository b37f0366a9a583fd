// Server-side message search.

#include "Google/GoogleChatService.h"

#include "Chat/ChatError.h"
#include "Google/GoogleFilterValue.h"
#include "Google/GoogleTimestampFormatter.h"
#include "Platform/Text.h"

#include <QStringList>

namespace orvane {

namespace {

// Counted over the whole joined filter, with its operators, quotes and escapes, and not over the
// user's text alone.
constexpr qsizetype kLongestFilter = 1000;

// A time the filter can name: RFC 3339 has years 0000 to 9999 only, and a NaN time is none.
QString quotedTime(Timestamp time) {
    const QString written = googleTimestampFormatter.string(time);
    if (written.isEmpty())
        throw ChatError::invalidInput(QStringLiteral("Choose valid search dates."));
    return quotedFilterValue(written);
}

} // namespace

QString GoogleChatService::searchFilter(const SearchFilter &filter) {
    QStringList clauses;
    // Trimming only decides whether there is any text; the clause keeps the text as typed.
    if (!text::trimmed(filter.text).isEmpty())
        clauses.append(quotedFilterValue(filter.text));
    if (filter.spaceID)
        clauses.append(QStringLiteral("space.name = ") + quotedFilterValue(*filter.spaceID));
    if (filter.senderID)
        clauses.append(QStringLiteral("sender.name = ") + quotedFilterValue(*filter.senderID));
    // The start is inclusive and the end below exclusive, so two adjoining ranges do not both
    // match a message on their border.
    if (filter.after)
        clauses.append(QStringLiteral("create_time >= ") + quotedTime(*filter.after));
    if (filter.before)
        clauses.append(QStringLiteral("create_time < ") + quotedTime(*filter.before));
    if (filter.hasAttachment)
        clauses.append(QStringLiteral("attachment:*"));
    if (filter.hasLink)
        clauses.append(QStringLiteral("has_link()"));

    const QString joined = clauses.join(QStringLiteral(" AND "));
    if (joined.isEmpty() || text::characterCount(joined) > kLongestFilter)
        throw ChatError::invalidInput(
            QStringLiteral("Search requires criteria and supports at most 1,000 characters."));
    return joined;
}

QCoro::Task<Page<ChatMessage>> GoogleChatService::search(SearchFilter filter, std::optional<QString> pageToken,
                                                         CancelToken token) {
    // The filter is checked while the body is built, so bad criteria throw before any request is
    // made.
    QJsonObject body{{QStringLiteral("filter"), searchFilter(filter)},
                     {QStringLiteral("pageSize"), 100},
                     {QStringLiteral("orderBy"), QStringLiteral("create_time desc")}};
    if (pageToken)
        body.insert(QStringLiteral("pageToken"), *pageToken);

    const QString path = QStringLiteral("/v1/spaces/-/messages:search");
    const Query noQuery;
    // Though a POST, a search changes nothing, so isWrite is false and it gets the retries and the
    // token refresh of a read.
    const GoogleObject response =
        co_await request(path, "POST", noQuery, body, m_endpoints.chatAPI, false, std::move(token));
    Page<ChatMessage> page;
    // A result without a message object is not skipped; an empty object is converted in its place.
    for (const GoogleObject &result : response.objects(QStringLiteral("results")))
        page.values.append(message(result.object(QStringLiteral("message")).value_or(GoogleObject())));
    // string() turns an empty token into an absent one, so the last page carries no token either
    // way.
    page.nextPageToken = response.string(QStringLiteral("nextPageToken"));
    co_return page;
}

} // namespace orvane
