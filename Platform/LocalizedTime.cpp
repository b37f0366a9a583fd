#include "Platform/LocalizedTime.h"

#include <vector>

namespace orvane {

namespace {

// One piece of a Qt date-time format: a run of one field letter, or literal text (quoted or not),
// kept as written.
struct FormatPiece {
    QString written;
    bool field = false;
};

bool isTimeField(QChar letter) {
    return letter == u'h' || letter == u'H' || letter == u'm' || letter == u's' || letter == u'z' ||
           letter == u'a' || letter == u'A' || letter == u'p' || letter == u'P' || letter == u't';
}

std::vector<FormatPiece> pieces(const QString &format) {
    std::vector<FormatPiece> found;
    const auto appendLiteral = [&found](QStringView text) {
        if (found.empty() || found.back().field)
            found.push_back({QString(), false});
        found.back().written += text;
    };
    qsizetype at = 0;
    while (at < format.size()) {
        const QChar letter = format.at(at);
        qsizetype end = at + 1;
        if (letter == u'\'') {
            // A quoted literal runs to the next lone quote; two quotes in a row stand for one.
            while (end < format.size()) {
                const bool quote = format.at(end) == u'\'';
                ++end;
                if (quote && end < format.size() && format.at(end) == u'\'')
                    ++end;
                else if (quote)
                    break;
            }
            appendLiteral(QStringView(format).mid(at, end - at));
        } else if (isTimeField(letter)) {
            while (end < format.size() && format.at(end) == letter)
                ++end;
            found.push_back({format.mid(at, end - at), true});
        } else {
            appendLiteral(QStringView(format).mid(at, 1));
        }
        at = end;
    }
    return found;
}

// The format without its seconds and fractions of a second, each taken with the separator that
// leads up to it from the field before (or, when no field comes before, the one that follows it).
QString withoutSeconds(const QString &format) {
    const std::vector<FormatPiece> parts = pieces(format);
    std::vector<bool> dropped(parts.size(), false);
    bool fieldBefore = false;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const FormatPiece &part = parts[index];
        if (!part.field)
            continue;
        if (part.written.front() != u's' && part.written.front() != u'z') {
            fieldBefore = true;
            continue;
        }
        dropped[index] = true;
        if (fieldBefore && !parts[index - 1].field)
            dropped[index - 1] = true;
        else if (!fieldBefore && index + 1 < parts.size() && !parts[index + 1].field)
            dropped[index + 1] = true;
    }
    QString kept;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (!dropped[index])
            kept += parts[index].written;
    }
    return kept;
}

} // namespace

QString hoursAndMinutes(const QTime &time, const QLocale &locale) {
    return locale.toString(time, withoutSeconds(locale.timeFormat(QLocale::ShortFormat)));
}

} // namespace orvane
