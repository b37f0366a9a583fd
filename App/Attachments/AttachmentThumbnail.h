#pragma once

#include "App/AppModel/Attachments/PreviewImage.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

class QPushButton;

namespace orvane {

class ActivityIndicator;

// The picture area of an image attachment's card, 180 pixels high: empty, "Loading image…",
// the picture fitted into it (a click expands it), or "Image unavailable" with Retry. Only the
// loaded picture is a button; the rest of the time a click does nothing.
class AttachmentThumbnail final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kHeight = 180;
    static constexpr int kMaximumWidth = 280;

    enum class Look { empty, loading, loaded, failed };

    // `name` is the attachment's, for the accessible labels.
    explicit AttachmentThumbnail(QString name, QWidget *parent = nullptr);

    [[nodiscard]] Look look() const { return m_look; }
    // Shows `image` when there is one, else the failure or loading look as flagged.
    void setThumbnail(const PreviewImagePointer &image, bool loading, bool failed);
    [[nodiscard]] const PreviewImagePointer &image() const { return m_image; }
    [[nodiscard]] QPushButton &retryButton() const { return *m_retry; }

    [[nodiscard]] QSize sizeHint() const override { return {kMaximumWidth, kHeight}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, kHeight}; }

Q_SIGNALS:
    void retryRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void nextCheckState() override {}
    bool hitButton(const QPoint &position) const override;

private:
    void placeChildren();
    void paintPicture(QPainter &painter, const QRectF &area);
    void paintLoading(QPainter &painter, const QRectF &area);
    void paintFailure(QPainter &painter, const QRectF &area);

    QString m_name;
    Look m_look = Look::empty;
    PreviewImagePointer m_image;
    // The picture fitted to the area at the screen's pixel ratio, made once per size.
    QPixmap m_fitted;
    QPushButton *m_retry;
    ActivityIndicator *m_spinner;
};

} // namespace orvane
