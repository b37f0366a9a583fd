#include "Chat/MeetDestination.h"

#include "Chat/ChatError.h"
#include "Platform/LinkDetector.h"
#include "Platform/Text.h"

#include <QStringView>

namespace orvane {
namespace {

[[noreturn]] void refuse() {
    throw ChatError::invalidInput(QStringLiteral("Enter a Google Meet link or a meeting code such as abc-defg-hij."));
}

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Three letters, a hyphen, four letters, a hyphen, three letters; ASCII letters in either case.
bool isMeetingCode(QStringView text) {
    if (text.size() != 12)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 3 || i == 8;
        if (hyphen ? text.at(i) != u'-' : !isAsciiLetter(text.at(i)))
            return false;
    }
    return true;
}

// The host exactly as written in the link. The parsed host alone would not do: the URL parser
// maps look-alike and full-width host names onto plain ones.
QStringView writtenHost(QStringView link) {
    const qsizetype separator = link.indexOf(u"://");
    if (separator < 0)
        return {};
    QStringView authority = link.mid(separator + 3);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        const QChar c = authority.at(i);
        if (c == u'/' || c == u'?' || c == u'#') {
            authority = authority.left(i);
            break;
        }
    }
    if (authority.contains(u'@'))
        return {};
    const qsizetype colon = authority.lastIndexOf(u':');
    return colon < 0 ? authority : authority.left(colon);
}

} // namespace

QUrl MeetDestination::parse(const QString &text) {
    const QString typed = text::trimmed(text);
    const QString lower = typed.toLower();
    if (isMeetingCode(lower))
        return QUrl(QStringLiteral("https://") + QString::fromUtf16(webHost) + u'/' + lower, QUrl::StrictMode);
    const QUrl url(typed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(u"https", Qt::CaseInsensitive) != 0)
        refuse();
    if (url.host().compare(QStringView(webHost), Qt::CaseInsensitive) != 0
        || writtenHost(typed).compare(QStringView(webHost), Qt::CaseInsensitive) != 0)
        refuse();
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        refuse();
    if (url.port() != -1 && url.port() != 443)
        refuse();
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(u'/'))
        refuse();
    QStringView code = QStringView(path).sliced(1);
    if (code.endsWith(u'/'))
        code.chop(1);
    if (!isMeetingCode(code))
        refuse();
    return url;
}

QList<QUrl> MeetDestination::links(const QString &text) {
    QList<QUrl> found;
    for (const LinkDetector::Match &match : LinkDetector::matches(text)) {
        try {
            found.append(parse(match.url.toString(QUrl::FullyEncoded)));
        } catch (const ChatError &) {
            // Links elsewhere, and malformed meeting links, are simply not meeting links.
        }
    }
    return found;
}

} // namespace orvane
