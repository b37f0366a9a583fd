#include "Chat/AttachmentPolicy.h"

#include "Chat/ChatError.h"

#include <QFile>
#include <QTextBoundaryFinder>

#include <sys/stat.h>

namespace orvane {
namespace {

constexpr qsizetype kMaximumNameCharacters = 180;
// Linux file systems limit a name to 255 bytes, whatever its number of characters.
constexpr qsizetype kMaximumNameBytes = 255;

QString fallbackName() { return QStringLiteral("attachment"); }

QString lastComponent(QString name) {
    name.replace(u'\\', u'/');
    const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? fallbackName() : pieces.constLast();
}

QString withoutControlCharacters(const QString &name) {
    QString kept;
    kept.reserve(name.size());
    for (const char32_t codePoint : name.toUcs4()) {
        const QChar::Category category = QChar::category(codePoint);
        if (category != QChar::Other_Control && category != QChar::Other_Format)
            kept.append(QString::fromUcs4(&codePoint, 1));
    }
    return kept;
}

// The longest run of whole characters from the start that fits both limits.
QString fittingPrefix(const QString &name) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype end = 0;
    qsizetype characters = 0;
    qsizetype bytes = 0;
    while (characters < kMaximumNameCharacters && finder.toNextBoundary() != -1) {
        const qsizetype next = finder.position();
        const qsizetype characterBytes = QStringView(name).mid(end, next - end).toUtf8().size();
        if (bytes + characterBytes > kMaximumNameBytes)
            break;
        bytes += characterBytes;
        ++characters;
        end = next;
    }
    return name.left(end);
}

} // namespace

AttachmentPolicy::Staged AttachmentPolicy::stage(const QUrl &url) {
    if (!url.isLocalFile())
        throw ChatError::invalidInput(QStringLiteral("Choose a local file to attach."));
    // A fresh stat on every call: nothing about the file is remembered between calls.
    struct stat info {};
    if (::stat(QFile::encodeName(url.toLocalFile()).constData(), &info) != 0)
        throw ChatError::invalidInput(QStringLiteral("This file is no longer available. Choose it again."));
    if (!S_ISREG(info.st_mode))
        throw ChatError::invalidInput(QStringLiteral("Attach a single file, rather than a folder."));
    if (info.st_size > maximumBytes)
        throw ChatError::invalidInput(QStringLiteral("This file exceeds the app\u2019s 200 MB attachment limit."));
    const double modified = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
    return {url, url.fileName(QUrl::FullyDecoded), qint64(info.st_size), Timestamp::fromSecondsSince1970(modified)};
}

QString AttachmentPolicy::safeFileName(const QString &name) {
    QString cleaned = withoutControlCharacters(lastComponent(name));
    cleaned.replace(u':', u'_');
    // Checked after cutting too: a cut can leave "." or nothing at all.
    cleaned = fittingPrefix(cleaned);
    if (cleaned.isEmpty() || cleaned == u"." || cleaned == u"..")
        return fallbackName();
    return cleaned;
}

} // namespace orvane
