#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace orvane {

// Finds web links in free text the way a reader sees them: "http://" and "https://" URLs, and
// bare domain names ("example.com/path", "www.example.org") which are given the scheme "http".
// Punctuation that ends a sentence or closes a bracket opened before the link is not part of
// the link; a closing bracket that the link itself opened is. Stateless and safe on any thread.
class LinkDetector final {
public:
    struct Match {
        // The link's place in the text, in UTF-16 code units.
        qsizetype start = 0;
        qsizetype length = 0;
        QUrl url;
    };

    LinkDetector() = delete;

    // Every link in `text`, in order of appearance; links never overlap.
    [[nodiscard]] static QList<Match> matches(const QString &text);
};

} // namespace orvane
