// The request core of the Google client: URLs, pacing, the request sequence, status and
// transport-error mapping, answer parsing and paging.

#include "Google/GoogleChatService.h"

#include "Chat/ChatError.h"
#include "Google/GoogleFieldMaskRejected.h"
#include "Platform/HttpsUrl.h"
#include "Platform/Json.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace orvane {

namespace {

// request() asks this for reads only, because a write has left its loop before the check.
bool isRetriedStatus(int status) {
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

// The C locale for strtod_l, made once and kept for the process.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// A decimal (or hexadecimal, infinity, NaN) number as strtod reads it in the C locale, taking
// the whole text and no leading white space.
std::optional<double> parseWholeDouble(const QByteArray &text) {
    // An empty text would otherwise pass as 0: strtod then stops at the start, which is also the
    // end.
    if (text.isEmpty())
        return std::nullopt;
    // strtod_l skips leading white space by itself, so the end check below would not notice it.
    switch (text.front()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case '\0':
        return std::nullopt;
    default:
        break;
    }
    const std::string owned(text.constData(), size_t(text.size()));
    char *end = nullptr;
    const double value = strtod_l(owned.c_str(), &end, cLocale());
    // Anything left over refuses the text: "12abc" stops after 2 of 5 characters. A zero byte
    // inside the text stops the parse early in the same way.
    if (end != owned.c_str() + owned.size())
        return std::nullopt;
    return value;
}

int indexIn(const char *const names[], int count, const QByteArray &name) {
    for (int i = 0; i < count; ++i) {
        if (name.compare(names[i], Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Takes digits only, so a sign or a space fails. The callers allow at most 4 digits, which keeps
// the int far from overflow. After a failure the value may hold a partial result and must not be
// used.
bool readNumber(const QByteArray &text, int minDigits, int maxDigits, int &value) {
    if (text.size() < minDigits || text.size() > maxDigits)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<Timestamp> parseHttpDate(const QByteArray &text) {
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QList<QByteArray> parts = text.split(' ');
    // The sample date splits into "Sun,", "06", "Nov", "1994", "08:49:37" and "GMT". A doubled
    // space adds an empty part and so refuses the text. The weekday must be a known name but is
    // not compared with the date.
    if (parts.size() != 6 || !parts[0].endsWith(',') || indexIn(days, 7, parts[0].chopped(1)) < 0)
        return std::nullopt;
    // "Nov" is at index 10 and becomes 11. An unknown name gives -1 and becomes 0, which the test
    // below refuses.
    const int month = indexIn(months, 12, parts[2]) + 1;
    const QList<QByteArray> clock = parts[4].split(':');
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (month == 0 || clock.size() != 3 || !readNumber(parts[1], 1, 2, day) || !readNumber(parts[3], 4, 4, year)
        || !readNumber(clock[0], 2, 2, hour) || !readNumber(clock[1], 2, 2, minute)
        || !readNumber(clock[2], 2, 2, second) || (parts[5] != "GMT" && parts[5] != "UTC"))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                              std::chrono::day{unsigned(day)}};
    // ok() refuses days the month lacks, such as 31 Feb. A leap second written as 60 is refused
    // too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // For the sample date this is 9075 days * 86400 + 31777 = 784111777 seconds.
    const double seconds = double(sys_days{date}.time_since_epoch().count()) * 86400.0 + hour * 3600 + minute * 60 + second;
    return Timestamp::fromSecondsSince1970(seconds);
}

// Called after a success status whose body is not a JSON object. A write may well have taken
// effect by then, so its outcome is reported as ambiguous instead of as a plain failure.
[[noreturn]] void throwUnrecognizedResponse(bool isWrite) {
    if (isWrite)
        throw ChatError::ambiguous();
    throw ChatError::unsupported(QStringLiteral("Google returned an unrecognized response."));
}

} // namespace

QUrl GoogleChatService::makeURL(const QString &path, const Query &query, const QString &host) {
    const QUrl url = httpsUrl(host, path, query);
    if (host.isEmpty() || !path.startsWith(u'/') || !url.isValid())
        throw ChatError::invalidInput(QStringLiteral("Invalid Google resource."));
    return url;
}

// Gives each write under one key its own time slot, one pacing interval after the previous slot.
// Three calls at the same moment t get t, t + interval and t + 2 * interval; other keys do not
// delay them.
QCoro::Task<> GoogleChatService::paceWrite(QString key, CancelToken token) {
    // Monotonic time: a wall clock set back must not hold every later write.
    const double now = m_clock.monotonicNow();
    double next = now;
    if (const auto it = m_writeTimes.constFind(key); it != m_writeTimes.constEnd())
        next = std::max(now, it.value() + kWritePacingInterval);
    // Stored before the wait, so that a call arriving during the sleep queues behind this slot
    // instead of taking the same one. A cancelled sleep leaves the slot taken.
    m_writeTimes.insert(key, next);
    if (next > now)
        co_await m_clock.sleep(next - now, std::move(token));
}

// Rebuilds the header list from the base headers on every attempt, so a repeated request carries
// one Authorization header with the current token and not a second one beside the old.
QCoro::Task<> GoogleChatService::authorise(HttpRequest &request, const QList<QPair<QByteArray, QByteArray>> &headers,
                                           const CancelToken &token) {
    const QString accessToken = co_await m_accessToken();
    request.headers = headers;
    request.headers.append({QByteArrayLiteral("Authorization"), "Bearer " + accessToken.toUtf8()});
    // Fetching the token can take a while; a request cancelled meanwhile stops here before
    // anything is sent.
    token.throwIfCancelled();
}

// Sends one request and returns its JSON object. A read may be sent up to four times: the first
// attempt, two retries after a transient status and one repeat after a token refresh. A write is
// sent once. Whatever response ends the loop goes through the field mask check, validate() and the
// parser, in that order.
QCoro::Task<GoogleObject> GoogleChatService::request(QString path, QByteArray method, Query query,
                                                     std::optional<QJsonObject> body, QString host, bool isWrite,
                                                     CancelToken token) {
    HttpRequest request;
    request.method = method;
    request.url = makeURL(path, query, host);
    request.timeoutSeconds = kRequestTimeout;
    if (body) {
        request.body = canonicalJson(*body);
        request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    }
    // Taken before authorise() adds the token, so it stays the clean base for every attempt.
    const auto headers = request.headers;

    int attempt = 0;
    bool refreshed = false;
    HttpResponse response;
    for (;;) {
        co_await authorise(request, headers, token);

        // A transport failure ends the request even for a read, since the retries below look only
        // at a response status.
        std::exception_ptr failure;
        try {
            response = co_await m_session.send(request, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            std::rethrow_exception(chatError(failure, isWrite, token));

        // A write is not repeated even after 401 or 429: if the first attempt had taken effect, a
        // second could do the same thing twice.
        if (isWrite)
            break;
        // Happens at most once per request and does not use up a retry. A second 401 falls through
        // to validate(), which reports an authentication error.
        if (response.status == 401 && !refreshed && m_refreshAccessToken) {
            notifyStatus(401);
            co_await m_refreshAccessToken();
            // The refresh does not stop on cancellation; a cancelled request must not go on.
            token.throwIfCancelled();
            refreshed = true;
            continue;
        }
        if (isRetriedStatus(response.status) && attempt < 2) {
            notifyStatus(response.status);
            // The server's Retry-After wins, even when it is 0. Without a usable one the wait is
            // 2^0 = 1 second, then 2^1 = 2 seconds.
            const double base = parseRetryAfter(response.header("Retry-After"), m_clock.wallNow())
                                    .value_or(std::pow(2.0, attempt));
            // The cap comes after the jitter, so no sleep exceeds it, however long a wait the
            // server asks for.
            const double delay = std::min(base * jitterFactor(), kLongestRetrySleep);
            co_await m_retrySleep(delay, token);
            ++attempt;
            continue;
        }
        break;
    }

    // Must come before validate(), which would turn this 400 into an invalid input error and hide
    // from the caller that dropping the mask can help.
    if (query.contains(QStringLiteral("fields")) && response.status == 400 && isFieldMaskRejection(response.body)) {
        notifyStatus(400);
        throw GoogleFieldMaskRejected();
    }
    validate(response, isWrite);
    // A success without a body counts as an object without members, not as an unrecognized
    // response.
    if (response.body.isEmpty())
        co_return GoogleObject();
    std::optional<GoogleObject> object = parseJSONObject(response.body);
    if (!object)
        throwUnrecognizedResponse(isWrite);
    co_return std::move(*object);
}

// Reports the status to the observer before judging it, so successes are reported too. request()
// itself reports the responses it repeats or rejects for their field mask, so each response is
// reported once.
void GoogleChatService::validate(const HttpResponse &response, bool isWrite) const {
    const int status = response.status;
    notifyStatus(status);
    if (status >= 200 && status <= 299)
        return;
    switch (status) {
    case 400:
        throw ChatError::invalidInput(QStringLiteral("Google rejected the request."));
    case 401:
        throw ChatError::authentication();
    case 403:
        throw ChatError::permission();
    case 404:
        throw ChatError::missing();
    case 429:
        throw ChatError::rateLimited(parseRetryAfter(response.header("Retry-After"), m_clock.wallNow()));
    default:
        break;
    }
    // A 5xx answer does not tell whether the write was carried out. Reads with such a status, and
    // statuses not named above such as 409, become a server error that keeps the number.
    if (isWrite && status >= 500 && status <= 599)
        throw ChatError::ambiguous();
    throw ChatError::server(status);
}

// Turns a transport exception into the error callers see. For a write a cancellation also ends as
// ambiguous, because the request may already have left.
std::exception_ptr GoogleChatService::chatError(std::exception_ptr transportError, bool isWrite,
                                                const CancelToken &token) {
    if (isWrite) {
        // Only a failure before the connection stood (refused, no such host, no TLS session)
        // proves that the write never left.
        bool certainlyUnsent = false;
        try {
            std::rethrow_exception(transportError);
        } catch (const HttpTransportError &error) {
            certainlyUnsent = !error.maybeSent();
        } catch (...) {
        }
        return std::make_exception_ptr(certainlyUnsent ? ChatError::network() : ChatError::ambiguous());
    }
    // A cancelled token outweighs whatever the transport reported, since aborting a transfer can
    // surface as an ordinary network error.
    if (token.isCancelled())
        return std::make_exception_ptr(CancellationError());
    try {
        std::rethrow_exception(transportError);
    } catch (const CancellationError &) {
        return std::make_exception_ptr(CancellationError());
    } catch (...) {
    }
    return std::make_exception_ptr(ChatError::network());
}

std::optional<GoogleObject> GoogleChatService::parseJSONObject(const QByteArray &body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return GoogleObject(document.object());
}

ChatError GoogleChatService::repeatedPageCursor() {
    return ChatError::unsupported(QStringLiteral("Google repeated a pagination cursor."));
}

// Calls the page function with no token first, then with the token from each answer. It ends when
// the function returns nothing or an answer has no next token.
QCoro::Task<> GoogleChatService::forEachPage(PageFunction page) {
    QSet<QString> seen;
    std::optional<QString> pageToken;
    for (;;) {
        const std::optional<GoogleObject> object = co_await page(pageToken);
        if (!object)
            co_return;
        const QString next = object->rawString(QStringLiteral("nextPageToken")).value_or(QString());
        if (next.isEmpty())
            co_return;
        // Tokens "a", "b", "a" throw after the third page; without this check the loop would go
        // round for ever. That third page has already been handled by the page function.
        if (seen.contains(next))
            throw repeatedPageCursor();
        seen.insert(next);
        pageToken = next;
    }
}

void GoogleChatService::notifyStatus(int status) const {
    if (m_responseStatusObserver)
        m_responseStatusObserver(status);
}

// generateDouble() is in [0, 1), so the factor is in [1.0, 1.2). It only lengthens a wait: 2
// seconds become at most 2.4.
double GoogleChatService::jitterFactor() const {
    return 1.0 + 0.2 * QRandomGenerator::global()->generateDouble();
}

std::optional<double> parseRetryAfter(const std::optional<QByteArray> &header, Timestamp now) {
    if (!header)
        return std::nullopt;
    // Spaces and tabs are stripped first because both parsers below refuse them at the start.
    QByteArray text = *header;
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    if (text.isEmpty())
        return std::nullopt;
    // Tried before the date form. A negative number means no wait; infinity and NaN count as no
    // header at all, which lets the caller use its own delay.
    if (const std::optional<double> seconds = parseWholeDouble(text)) {
        if (!std::isfinite(*seconds))
            return std::nullopt;
        return std::max(*seconds, 0.0);
    }
    // A date already past gives 0 and not a negative wait.
    if (const std::optional<Timestamp> date = parseHttpDate(text))
        return std::max(date->secondsSince(now), 0.0);
    return std::nullopt;
}

// Searches the raw body in lower case and does not parse it, so an answer that is not JSON is
// recognized as well.
bool isFieldMaskRejection(const QByteArray &body) {
    const QString text = QString::fromUtf8(body).toLower();
    return text.contains(QStringLiteral("fields")) || text.contains(QStringLiteral("field selection"))
           || text.contains(QStringLiteral("field mask")) || text.contains(QStringLiteral("fieldmask"));
}

} // namespace orvane
