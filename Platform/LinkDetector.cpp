#include "Platform/LinkDetector.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <string_view>

namespace orvane {
namespace {

// Top-level domains that make a bare name a link: the common generic ones and every
// country-code domain. Other dotted words ("Node.js", "file.txt", "e.g.") stay plain text.
constexpr std::array<std::string_view, 24> kGenericDomains = {
    "com", "org", "net", "edu", "gov", "mil", "int", "info", "biz", "name", "pro", "mobi",
    "aero", "asia", "coop", "jobs", "travel", "app", "dev", "page", "xyz", "online", "site", "tech"};
constexpr std::string_view kCountryDomains =
    "ac ad ae af ag ai al am ao aq ar as at au aw ax az ba bb bd be bf bg bh bi bj bm bn bo br bs "
    "bt bw by bz ca cc cd cf cg ch ci ck cl cm cn co cr cu cv cw cx cy cz de dj dk dm do dz ec ee "
    "eg er es et eu fi fj fk fm fo fr ga gd ge gf gg gh gi gl gm gn gp gq gr gs gt gu gw gy hk hm "
    "hn hr ht hu id ie il im in io iq ir is it je jm jo jp ke kg kh ki km kn kp kr kw ky kz la lb "
    "lc li lk lr ls lt lu lv ly ma mc md me mg mh mk ml mm mn mo mp mq mr ms mt mu mv mw mx my mz "
    "na nc ne nf ng ni nl no np nr nu nz om pa pe pf pg ph pk pl pm pn pr ps pt pw py qa re ro rs "
    "ru rw sa sb sc sd se sg sh si sk sl sm sn so sr ss st su sv sx sy sz tc td tf tg th tj tk tl "
    "tm tn to tr tt tv tz ua ug uk us uy uz va vc ve vg vi vn vu wf ws ye yt za zm zw";

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isAsciiAlnum(QChar c) { return isAsciiLetter(c) || isAsciiDigit(c); }

bool isKnownTopLevelDomain(QStringView label) {
    if (label.size() < 2 || label.size() > 6)
        return false;
    std::string lower;
    for (QChar c : label) {
        if (!isAsciiLetter(c))
            return false;
        lower.push_back(char(c.toLower().unicode()));
    }
    if (lower.size() == 2) {
        for (std::size_t i = 0; i + 1 < kCountryDomains.size(); i += 3) {
            if (kCountryDomains.substr(i, 2) == lower)
                return true;
        }
        return false;
    }
    for (std::string_view domain : kGenericDomains) {
        if (domain == lower)
            return true;
    }
    return false;
}

// Characters that can never be inside a link: they end the run that a link is taken from.
bool endsLink(QChar c) {
    // Spaces and control characters; in ASCII, where most text is, without Unicode's tables.
    if (c.unicode() < 0x80 ? c.unicode() <= 0x20 || c.unicode() == 0x7F : c.isSpace() || c.category() == QChar::Other_Control)
        return true;
    switch (c.unicode()) {
    case u'<': case u'>': case u'"': case u'`':
    case u'\u201C': case u'\u201D': case u'\u2018': case u'\u2019': case u'\u00AB': case u'\u00BB':
    case u'\u300C': case u'\u300D': case u'\u300E': case u'\u300F':
    case u'\u3001': case u'\u3002': case u'\uFF08': case u'\uFF09': case u'\uFF0C':
        return true;
    default:
        return false;
    }
}

bool isTrailingPunctuation(QChar c) {
    switch (c.unicode()) {
    case u'.': case u',': case u':': case u';': case u'!': case u'?': case u'\'': case u'\u2026':
        return true;
    default:
        return false;
    }
}

bool isClosingBracket(QChar c) { return c == u')' || c == u']' || c == u'}'; }

// A stretch of text without a character that ends links. Every link lies inside one, and only
// its tail of punctuation and closing brackets can be trimmed off a link.
struct Run {
    qsizetype end = 0;
    qsizetype tailStart = 0;
};

Run runFrom(const QString &text, qsizetype start) {
    Run run;
    run.end = start;
    while (run.end < text.size() && !endsLink(text.at(run.end)))
        ++run.end;
    run.tailStart = run.end;
    while (run.tailStart > start && (isTrailingPunctuation(text.at(run.tailStart - 1))
                                     || isClosingBracket(text.at(run.tailStart - 1))))
        --run.tailStart;
    return run;
}

// Drops sentence punctuation and closing brackets that the link did not open itself. The
// brackets are counted once, and only when a closing one is met.
qsizetype trimTrailing(const QString &text, qsizetype start, qsizetype end) {
    struct Pair {
        char16_t open;
        char16_t close;
        qsizetype opened = 0;
        qsizetype closed = 0;
    };
    std::array<Pair, 3> pairs{{{u'(', u')'}, {u'[', u']'}, {u'{', u'}'}}};
    bool counted = false;
    while (end > start) {
        const QChar last = text.at(end - 1);
        if (isTrailingPunctuation(last)) {
            --end;
            continue;
        }
        const auto pair = std::find_if(pairs.begin(), pairs.end(), [last](const Pair &p) { return last == p.close; });
        if (pair == pairs.end())
            break;
        if (!counted) {
            for (Pair &p : pairs) {
                const QStringView body = QStringView(text).mid(start, end - start);
                p.opened = body.count(QChar(p.open));
                p.closed = body.count(QChar(p.close));
            }
            counted = true;
        }
        if (pair->opened >= pair->closed)
            break;
        --pair->closed;
        --end;
    }
    return end;
}

// Whether a link's scheme and host part alone make a URL with a host. Only the host part can make
// a link's URL invalid (tolerant parsing mends the rest), so this short check spares parsing the
// whole run again for every false start in it.
bool hasValidHost(const QString &schemeAndHost) {
    const QUrl url(schemeAndHost, QUrl::TolerantMode);
    return url.isValid() && !url.host().isEmpty();
}

// Length of "http://" or "https://" at `at`, any case; 0 when neither is there.
qsizetype schemeLength(const QString &text, qsizetype at) {
    if (text.at(at) != u'h' && text.at(at) != u'H')
        return 0;
    const QStringView rest = QStringView(text).mid(at);
    if (rest.startsWith(u"https://", Qt::CaseInsensitive))
        return 8;
    if (rest.startsWith(u"http://", Qt::CaseInsensitive))
        return 7;
    return 0;
}

bool mayStartSchemeLink(const QString &text, qsizetype at) {
    return at == 0 || !text.at(at - 1).isLetterOrNumber();
}

// A bare name glued to a word, a path, an address or another name is not a link of its own.
bool mayStartBareLink(const QString &text, qsizetype at) {
    if (at == 0)
        return true;
    const QChar before = text.at(at - 1);
    if (before.isLetterOrNumber())
        return false;
    switch (before.unicode()) {
    case u'@': case u'.': case u'-': case u'_': case u'/': case u'\\': case u':': case u'%':
    case u'~': case u'+': case u'=': case u'&': case u'#':
        return false;
    default:
        return true;
    }
}

bool isPathStart(QChar c) { return c == u'/' || c == u'?' || c == u'#'; }

std::optional<LinkDetector::Match> schemeLinkAt(const QString &text, qsizetype at, const Run &run) {
    const qsizetype scheme = schemeLength(text, at);
    if (scheme == 0 || !mayStartSchemeLink(text, at))
        return std::nullopt;
    const qsizetype hostStart = at + scheme;
    if (hostStart >= run.end)
        return std::nullopt;
    const QChar first = text.at(hostStart);
    if (!first.isLetterOrNumber() && first != u'[')
        return std::nullopt;

    // The host part ends at the path. A later scheme's "//" ends it at the latest, so the host
    // parts of all the false starts in a run add up to the run's length.
    qsizetype hostEnd = hostStart;
    while (hostEnd < run.end && !isPathStart(text.at(hostEnd)))
        ++hostEnd;
    std::optional<qsizetype> end;
    // Only a host part reaching into the run's tail can lose characters to the trim; at most one
    // start of a run reaches that far.
    if (hostEnd >= run.tailStart) {
        end = trimTrailing(text, at, run.end);
        hostEnd = std::min(hostEnd, *end);
    }
    if (!hasValidHost(text.mid(at, hostEnd - at)))
        return std::nullopt;
    if (!end)
        end = trimTrailing(text, at, run.end);
    QUrl url(text.mid(at, *end - at), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return LinkDetector::Match{at, *end - at, url};
}

// Host labels of a bare name: letters, digits and inner hyphens, separated by single dots.
// Returns the end of the longest run of labels whose last label is a known top-level domain.
std::optional<qsizetype> bareHostEnd(const QString &text, qsizetype at, bool *followedByMoreLabels) {
    std::optional<qsizetype> hostEnd;
    int labels = 0;
    qsizetype pos = at;
    while (true) {
        const qsizetype labelStart = pos;
        while (pos < text.size() && (isAsciiAlnum(text.at(pos)) || text.at(pos) == u'-'))
            ++pos;
        if (pos == labelStart || text.at(labelStart) == u'-' || text.at(pos - 1) == u'-' || pos - labelStart > 63)
            break;
        ++labels;
        if (labels >= 2 && isKnownTopLevelDomain(QStringView(text).mid(labelStart, pos - labelStart))) {
            hostEnd = pos;
            *followedByMoreLabels = false;
        } else if (hostEnd) {
            *followedByMoreLabels = true;
        }
        if (pos + 1 >= text.size() || text.at(pos) != u'.' || !isAsciiAlnum(text.at(pos + 1)))
            break;
        ++pos;
    }
    return hostEnd;
}

std::optional<LinkDetector::Match> bareLinkAt(const QString &text, qsizetype at, const Run &run) {
    if (!isAsciiAlnum(text.at(at)) || !mayStartBareLink(text, at))
        return std::nullopt;
    bool followedByMoreLabels = false;
    const std::optional<qsizetype> hostEnd = bareHostEnd(text, at, &followedByMoreLabels);
    if (!hostEnd)
        return std::nullopt;
    qsizetype end = *hostEnd;
    bool hasPath = false;
    if (!followedByMoreLabels) {
        if (end < text.size()) {
            const QChar next = text.at(end);
            if (next.isLetterOrNumber() || next == u'-' || next == u'_' || next == u'@')
                return std::nullopt;
        }
        if (end + 1 < text.size() && text.at(end) == u':' && isAsciiDigit(text.at(end + 1))) {
            qsizetype portEnd = end + 1;
            while (portEnd < text.size() && isAsciiDigit(text.at(portEnd)))
                ++portEnd;
            if (portEnd - end - 1 <= 5)
                end = portEnd;
        }
        hasPath = end < text.size() && isPathStart(text.at(end));
    }
    const QString scheme = QStringLiteral("http://");
    if (!hasValidHost(scheme + text.mid(at, end - at)))
        return std::nullopt;
    if (hasPath)
        end = trimTrailing(text, at, run.end);
    QUrl url(scheme + text.mid(at, end - at), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return LinkDetector::Match{at, end - at, url};
}

} // namespace

QList<LinkDetector::Match> LinkDetector::matches(const QString &text) {
    QList<Match> found;
    // Every link has a ":" after its scheme or a "." between the labels of its host: text with
    // neither is not read character by character.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c == u':' || c == u'.'; }))
        return found;
    qsizetype at = 0;
    while (at < text.size()) {
        if (endsLink(text.at(at))) {
            ++at;
            continue;
        }
        const Run run = runFrom(text, at);
        while (at < run.end) {
            std::optional<Match> match = schemeLinkAt(text, at, run);
            if (!match)
                match = bareLinkAt(text, at, run);
            if (match) {
                at = match->start + match->length;
                found.append(*std::move(match));
            } else {
                ++at;
            }
        }
    }
    return found;
}

} // namespace orvane
