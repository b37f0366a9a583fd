/*
 * Decides in the constructor what kind of preview a file gets, then fills the view with one
 * content widget. Pictures, text and PDFs each have a loading coroutine that does the slow part in
 * the background, resumes, and builds the widget; a kind without preview gets its placeholder at
 * once. The outcomes meet in showContent, which installs the widget and emits loaded(). A load
 * that was cancelled or has lost its view ends without showing or emitting anything.
 */
#include "App/Attachments/PreviewWidget.h"

#include "App/Attachments/OpenedPdf.h"
#include "App/Attachments/PdfPagesView.h"
#include "App/Theme/AppThemeManager.h"
#include "App/Theme/Typography.h"
#include "App/Widgets/QuietEmptyState.h"
#include "App/Widgets/ThumbnailDecoder.h"
#include "Platform/BackgroundWork.h"

#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace orvane {

namespace {

// A picture fitted into the view, aspect kept, centred on the canvas colour.
class PicturePreview final : public QWidget {
public:
    explicit PicturePreview(QImage picture, QWidget *parent) : QWidget(parent), m_picture(std::move(picture)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppThemeManager::shared().tokens().canvas.resolved(this));
        // Never enlarged; scaled once per size, not at every paint.
        QSizeF shown = QSizeF(m_picture.size());
        // A picture of 2000 by 1000 in a view of 800 by 600 is shown at 800 by 400, with 100 left
        // free above and below. One that already fits keeps its own size.
        if (shown.width() > width() || shown.height() > height())
            shown = shown.scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const qreal ratio = devicePixelRatioF();
        // In device pixels: 800 by 400 at a ratio of 2 needs 1600 by 800. The minimum of 1 matters
        // for a very narrow picture or view, where rounding to 0 would leave a null pixmap.
        const QSize pixels(std::max(1, qRound(shown.width() * ratio)), std::max(1, qRound(shown.height() * ratio)));
        // QPixmap::size() is in device pixels, so it compares directly with the size wanted. The
        // first paint finds an empty pixmap and scales as well.
        if (m_shown.size() != pixels) {
            m_shown = QPixmap::fromImage(m_picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            m_shown.setDevicePixelRatio(ratio);
        }
        painter.drawPixmap(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), m_shown);
    }

private:
    QImage m_picture;
    QPixmap m_shown;
};

// A type passes if the image plugins list it by name, or if it derives from a listed one or is
// listed there under an alias.
bool isImageType(const QMimeType &type) {
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    return readable.contains(type.name().toLatin1())
        || std::any_of(readable.begin(), readable.end(),
                       [&type](const QByteArray &name) { return type.inherits(QString::fromLatin1(name)); });
}

} // namespace

// kindOf reads the members because the parameters are already moved from. This relies on m_path
// and m_declaredType being declared before m_kind in the class.
PreviewWidget::PreviewWidget(QString path, QString name, QString declaredType, QWidget *parent)
    : QWidget(parent), m_path(std::move(path)), m_name(std::move(name)), m_declaredType(std::move(declaredType)),
      m_kind(kindOf(m_path, m_declaredType)), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    const QPointer<PreviewWidget> self(this);
    switch (m_kind) {
    case Kind::image:
        m_loading = TaskHandle::start([self, path = m_path](CancelToken token) { return loadImage(self, path, token); });
        break;
    case Kind::text:
        m_loading = TaskHandle::start([self, path = m_path](CancelToken token) { return loadText(self, path, token); });
        break;
    case Kind::pdf:
        m_loading = TaskHandle::start([self, path = m_path](CancelToken token) { return loadPdf(self, path, token); });
        break;
    case Kind::unavailable:
        // This runs inside the constructor, so loaded() is emitted before a caller can connect to
        // it. Callers should look at isLoaded() first and wait for the signal only when it is
        // false.
        showUnavailable();
        break;
    }
}

PreviewWidget::~PreviewWidget() = default;

PreviewWidget::Kind PreviewWidget::kindOf(const QString &path, const QString &declaredType) {
    const QMimeDatabase types;
    QMimeType type = types.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    // Content that says nothing leaves the declared type to decide.
    if (type.isDefault() && !declaredType.isEmpty())
        type = types.mimeTypeForName(declaredType.section(u';', 0, 0).trimmed().toLower());
    if (!type.isValid())
        return Kind::unavailable;
    if (type.inherits(QStringLiteral("application/pdf")))
        return Kind::pdf;
    // Asked before the text test because an image format written as text, such as SVG, can inherit
    // text/plain as well.
    if (isImageType(type))
        return Kind::image;
    if (type.inherits(QStringLiteral("text/plain")))
        return Kind::text;
    return Kind::unavailable;
}

QString PreviewWidget::textPrefix(const QString &path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(limit);
    // A character cut by the limit is dropped whole.
    if (bytes.size() == limit) {
        qsizetype lead = bytes.size();
        // Steps back over UTF-8 continuation bytes, which have the form 10xxxxxx, to just behind
        // the byte that starts the last character.
        while (lead > 0 && (uchar(bytes.at(lead - 1)) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const uchar first = uchar(bytes.at(lead - 1));
            // The first byte tells how long the character should be. With a limit of 4, the bytes
            // 61 62 63 C3 end in the start of a two-byte character of which one byte is there, so
            // 3 bytes remain. In 61 62 C3 A9 both are there and nothing is dropped.
            const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
            if (bytes.size() - (lead - 1) < length)
                bytes.truncate(lead - 1);
        }
    }
    return QString::fromUtf8(bytes);
}

QCoro::Task<void> PreviewWidget::loadImage(QPointer<PreviewWidget> view, QString path, CancelToken token) {
    // The reader is created inside the job, so the file is opened and decoded on the background
    // thread. The job holds a copy of the path and nothing of the view, which may be gone before
    // it finishes.
    const QFuture<QImage> decoding = inBackground([path] {
        QImageReader reader(path);
        return ThumbnailDecoder::decode(reader, kImagePixelSize);
    });
    const QImage picture = co_await decoding;
    if (token.isCancelled() || !view)
        co_return;
    if (picture.isNull())
        view->showUnavailable();
    else
        view->showContent(new PicturePreview(picture, view));
}

QCoro::Task<void> PreviewWidget::loadPdf(QPointer<PreviewWidget> view, QString path, CancelToken token) {
    // A bare pointer through the future, whose copy of a result would outlive the worker's: the
    // document is closed off the main thread whatever happens to the view meanwhile.
    const QFuture<OpenedPdf *> opening = inBackground(OpenedPdf::worker(), [path, token] {
        // One closed before its turn came is not opened at all, one closed meanwhile not finished.
        return token.isCancelled() ? nullptr : OpenedPdf::open(path, token).release();
    });
    // Takes ownership before anything else is checked, so that the early return below still has an
    // owner to hand to the worker for closing. A null result here means that the document was not
    // opened.
    std::shared_ptr<OpenedPdf> pdf(co_await opening);
    if (token.isCancelled() || !view) {
        releaseInBackground(OpenedPdf::worker(), std::move(pdf));
        co_return;
    }
    if (!pdf)
        view->showUnavailable();
    else
        view->showContent(new PdfPagesView(std::move(pdf), view));
}

QCoro::Task<void> PreviewWidget::loadText(QPointer<PreviewWidget> view, QString path, CancelToken token) {
    const QFuture<QString> reading = inBackground([path] { return textPrefix(path, kTextPrefixBytes); });
    const QString text = co_await reading;
    if (token.isCancelled() || !view)
        co_return;
    auto *editor = new QPlainTextEdit(view);
    editor->setReadOnly(true);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setFont(monospacedSystemFont(12));
    // Set as plain text, so markup in the file appears literally.
    editor->setPlainText(text);
    view->showContent(editor);
}

void PreviewWidget::showUnavailable() {
    showContent(new QuietEmptyState(QStringLiteral("doc"), QStringLiteral("Preview Unavailable"),
                                    m_name + u'\n' + m_declaredType, this));
}

// Takes over a widget made as a child of this view. Deleting the previous content also takes it
// out of the layout, and on the first call the pointer is null, which delete ignores. The fields
// are set before the signal, so a slot connected to loaded() already sees the new content() and
// isLoaded().
void PreviewWidget::showContent(QWidget *content) {
    delete m_content;
    m_content = content;
    m_layout->addWidget(content);
    m_loaded = true;
    Q_EMIT loaded();
}

} // namespace orvane
