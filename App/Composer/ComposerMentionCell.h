#pragma once

#include "App/Composer/ComposerMentionAttachment.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QTextObjectInterface>

class QTextDocument;
class QWidget;

namespace orvane {

// Draws the composer's mention chips: "@" and the label in the chip's font and the accent colour,
// on a rounded tint of the accent. Colours resolve against the editor at paint time, so a switch
// between light and dark needs nothing here.
class ComposerMentionCell final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    // Draws the chips of `editor`'s document from now on.
    static void install(QWidget &editor, QTextDocument &document);

    // The text's size on one line, rounded up, plus 10 across and 2 down.
    [[nodiscard]] static QSizeF cellSize(const ComposerMentionAttachment &chip, const QFont &font);

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

private:
    explicit ComposerMentionCell(QWidget &editor);

    QPointer<QWidget> m_editor;
};

} // namespace orvane
