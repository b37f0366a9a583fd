#pragma once

#include "App/Timeline/Text/LabelTextLayout.h"

#include <QColor>
#include <QLabel>
#include <QString>

#include <array>
#include <optional>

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

    // QLabel's own answers, measured in a document of the label's own: QLabel lays the text out
    // about ten times for its size hints and twice for every height, and a row's layout asks the
    // same widths again and again. The hints and the last few heights are kept until the text,
    // its font or its frame change.
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct MeasuredHeight {
        int width = 0;
        int height = 0;
    };
    struct SizeHints {
        QSize preferred;
        QSize minimum;
    };
    // What else a label's height depends on: these setters send the label no event.
    struct Setup {
        bool wordWrap = false;
        Qt::Alignment alignment;
        int indent = 0;
        int margin = 0;
        int frameWidth = 0;
        QSize minimumSize;

        friend bool operator==(const Setup &, const Setup &) = default;
    };

    void openLink(const QString &href);
    void render();
    void forgetMeasures() const;
    [[nodiscard]] Setup setup() const;
    // Forgets what was measured when something the measures depend on changed unannounced.
    void noteSetup() const;
    // QLabel's size for a width (its sizeForWidth): the text's size plus margins and indent.
    [[nodiscard]] QSize sizeForWidth(int width) const;
    [[nodiscard]] const SizeHints &sizeHints() const;
    [[nodiscard]] LabelTextLayout &textLayout() const;

    UrlOpener &m_urlOpener;
    QString m_text;
    QColor m_linkColour;
    int m_lineSpacing = 0;
    bool m_rendered = false;
    mutable std::array<MeasuredHeight, 4> m_measuredHeights;
    mutable qsizetype m_measuredCount = 0;
    mutable Setup m_measuredSetup;
    mutable LabelTextLayout m_textLayout;
    mutable bool m_textLayoutCurrent = false;
    mutable std::optional<SizeHints> m_sizeHints;
};

} // namespace orvane
