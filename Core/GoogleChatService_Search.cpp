// Server-side message search.

#include "Core/GoogleChatService.h"

#include "Core/ChatError.h"
#include "Core/GoogleTimestampFormatter.h"
#include "Platform/Text.h"

#include <QStringList>

namespace orvane {

namespace {

constexpr qsizetype kLongestFilter = 1000;

// A filter value between double quotes; the backslashes are doubled before the quotes are
// escaped, so the escaping backslashes stay single.
QString quoted(QString value) {
    // For example, a"b\c becomes "a\"b\\c", outer quotes included.
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'"', QStringLiteral("\\\""));
    return u'"' + value + u'"';
}

} // namespace

QString GoogleChatService::searchFilter(const SearchFilter &filter) {
    QStringList clauses;
    // Trimming only decides whether there is text to look for; the clause keeps the text as typed,
    // spaces included.
    if (!text::trimmed(filter.text).isEmpty())
        clauses.append(quoted(filter.text));
    if (filter.spaceID)
        clauses.append(QStringLiteral("space.name = ") + quoted(*filter.spaceID));
    if (filter.senderID)
        clauses.append(QStringLiteral("sender.name = ") + quoted(*filter.senderID));
    // The lower bound is included and the upper one is not, so two ranges that meet at one time
    // share no message and miss none.
    if (filter.after)
        clauses.append(QStringLiteral("create_time >= ") + quoted(googleTimestampFormatter.string(*filter.after)));
    if (filter.before)
        clauses.append(QStringLiteral("create_time < ") + quoted(googleTimestampFormatter.string(*filter.before)));
    if (filter.hasAttachment)
        clauses.append(QStringLiteral("attachment:*"));
    if (filter.hasLink)
        clauses.append(QStringLiteral("has_link()"));

    const QString joined = clauses.join(QStringLiteral(" AND "));
    // The joined text is empty only when no criterion was given. The limit applies to the finished
    // filter, so field names, quotes, added backslashes and every " AND " count towards it.
    if (joined.isEmpty() || text::characterCount(joined) > kLongestFilter)
        throw ChatError::invalidInput(
            QStringLiteral("Search requires criteria and supports at most 1,000 characters."));
    return joined;
}

QCoro::Task<Page<ChatMessage>> GoogleChatService::search(SearchFilter filter, std::optional<QString> pageToken,
                                                         CancelToken token) {
    // searchFilter() throws on a bad filter while the body is being built, so no request goes out
    // for it.
    QJsonObject body{{QStringLiteral("filter"), searchFilter(filter)},
                     {QStringLiteral("pageSize"), 100},
                     {QStringLiteral("orderBy"), QStringLiteral("create_time desc")}};
    if (pageToken)
        body.insert(QStringLiteral("pageToken"), *pageToken);

    // The "-" stands for all spaces; a single conversation is chosen by the space.name clause of
    // the filter instead.
    const QString path = QStringLiteral("/v1/spaces/-/messages:search");
    const Query noQuery;
    const GoogleObject response =
        co_await request(path, "POST", noQuery, body, m_endpoints.chatAPI, false, std::move(token));
    Page<ChatMessage> page;
    for (const GoogleObject &result : response.objects(QStringLiteral("results")))
        page.values.append(message(result.object(QStringLiteral("message")).value_or(GoogleObject())));
    page.nextPageToken = response.string(QStringLiteral("nextPageToken"));
    co_return page;
}

} // namespace orvane
