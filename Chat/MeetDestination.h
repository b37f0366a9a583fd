#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace orvane {

// Turns a typed meeting code or pasted meeting link into the URL to open, refusing everything
// that is not an https link to a single meeting on the Meet web host. Safe on any thread.
class MeetDestination final {
public:
    static constexpr char16_t webHost[] = u"meet.google.com";

    MeetDestination() = delete;

    // A code ("abc-defg-hij", any case, blanks around it allowed) gives its canonical link; a
    // link is returned as written. Anything else throws ChatError::invalidInput.
    [[nodiscard]] static QUrl parse(const QString &text);

    // The meeting links in `text`, in order of appearance, repeats included; codes standing
    // without a link are not picked up.
    [[nodiscard]] static QList<QUrl> links(const QString &text);
};

} // namespace orvane
