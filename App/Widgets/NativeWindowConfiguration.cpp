/*
 * Writes lines describing a window's frame and content to standard error for QA runs. event()
 * waits until the widget is shown, or is given another parent while visible; configureWindow()
 * then logs the containing window at once and again from a timer. logWindowGeometry() formats with
 * windowGeometryLine() and passes the text to logGeometry(), where the command-line switch is
 * checked.
 */
#include "App/Widgets/NativeWindowConfiguration.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <unistd.h>

namespace orvane {

namespace {

// One fixed decimal, unlike geometryNumber(): 320 reads "320.0" and 12.34 reads "12.3".
QString number(double value) {
    return QString::number(value, 'f', 1);
}

QString rectangle(const QRectF &rect) {
    return QStringLiteral("(%1, %2, %3, %4)").arg(number(rect.x()), number(rect.y()), number(rect.width()),
                                                  number(rect.height()));
}

// The widget that holds the window's content: a main window's central widget, else the window.
const QWidget *contentView(const QWidget &window) {
    // Null when the main window has no central widget; windowGeometryLine() then writes "nil".
    if (const auto *main = qobject_cast<const QMainWindow *>(&window))
        return main->centralWidget();
    return &window;
}

} // namespace

NativeWindowConfiguration::NativeWindowConfiguration(QWidget *parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

bool NativeWindowConfiguration::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    // A change of parent while hidden is passed over, since the later Show event gets here anyway.
    if (event->type() == QEvent::Show || (event->type() == QEvent::ParentChange && isVisible()))
        configureWindow();
    return handled;
}

void NativeWindowConfiguration::configureWindow() {
    QWidget *found = window();
    // window() returns the widget itself while it has no window around it. m_configured stays
    // false then, so a later event tries again.
    if (found == this || m_configured)
        return;
    logWindowGeometry(QStringLiteral("before-window-config"), *found);
    m_configured = true;
    // The window is the timer's context object: if it is destroyed first, the call is dropped and
    // the captured pointer is never used.
    QTimer::singleShot(0, found, [found] { logWindowGeometry(QStringLiteral("after-window-layout"), *found); });
}

void NativeWindowConfiguration::logGeometry(const QString &line) {
    QStringList arguments = QCoreApplication::arguments();
    // The program's name goes first, so only a real argument can match.
    if (!arguments.isEmpty())
        arguments.removeFirst();
    if (!arguments.contains(QStringLiteral("--qa-e2e")))
        return;
    const QByteArray bytes = (QStringLiteral("ORVANE_GEOMETRY ") + line + u'\n').toUtf8();
    // One write, so lines from several places never interleave; a failure is dropped.
    (void)::write(STDERR_FILENO, bytes.constData(), std::size_t(bytes.size()));
}

QString NativeWindowConfiguration::windowGeometryLine(const QString &phase, const QWidget &window) {
    const QWidget *content = contentView(window);
    QString contentFrame = QStringLiteral("nil");
    QString contentSafe = QStringLiteral("nil");
    if (content) {
        // A window that is its own content gets a frame starting at (0, 0), because its geometry()
        // would give its position on the desktop. A central widget's geometry() is already
        // relative to its parent.
        contentFrame = rectangle(content == &window ? QRectF(QPointF(), window.size()) : QRectF(content->geometry()));
        const QMargins margins = content->contentsMargins();
        // The order is top, left, bottom, right, not the left, top, right, bottom of QMargins.
        contentSafe = QStringLiteral("(%1, %2, %3, %4)")
                          .arg(number(margins.top()), number(margins.left()), number(margins.bottom()),
                               number(margins.right()));
    }
    return QStringLiteral("phase=%1 styleMask=%2 fullSize=false frame=%3 contentLayout=%4 contentFrame=%5 contentSafe=%6")
        .arg(phase)
        .arg(uint(window.windowFlags()))
        .arg(rectangle(window.frameGeometry()), rectangle(window.geometry()), contentFrame, contentSafe);
}

void NativeWindowConfiguration::logWindowGeometry(const QString &phase, const QWidget &window) {
    logGeometry(windowGeometryLine(phase, window));
}

} // namespace orvane
