#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

namespace orvane {

class UrlOpener;

// A message body as selectable rich text: its inline Markdown rendered by renderedMessageText,
// always as Qt::RichText so that Qt never guesses the format of server text. A clicked link is
// checked again and opened through the UrlOpener; the label never opens links itself. Font,
// colours and wrapping width belong to the row that holds it.
class MessageText final : public QLabel {
    Q_OBJECT

public:
    explicit MessageText(UrlOpener &urlOpener, QWidget *parent = nullptr);

    // Renders again only when the text differs from the one shown.
    void setMessageText(const QString &text);
    [[nodiscard]] const QString &messageText() const { return m_text; }
    // Qt fixes a link's colour when the text is parsed, so a new colour renders the text again.
    void setLinkColour(const QColor &colour);
    // Extra pixels between the lines of one paragraph.
    void setLineSpacing(int pixels);

private:
    void openLink(const QString &href);
    void render();

    UrlOpener &m_urlOpener;
    QString m_text;
    QColor m_linkColour;
    int m_lineSpacing = 0;
    bool m_rendered = false;
};

} // namespace orvane
