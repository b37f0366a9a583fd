#pragma once

#include <QString>
#include <QWidget>

namespace orvane {

// An invisible widget the main window places in its content. The window keeps the desktop's own
// decorations, so it changes no style; what it does is the QA geometry log: the first time it
// finds its window it writes that window's geometry line as "before-window-config", and on the
// next turn of the event loop, if the window still exists, as "after-window-layout". It takes no
// clicks.
class NativeWindowConfiguration final : public QWidget {
    Q_OBJECT

public:
    explicit NativeWindowConfiguration(QWidget *parent = nullptr);

    // Writes "ORVANE_GEOMETRY " and `line` to standard error in one write, only while the process
    // arguments hold "--qa-e2e" exactly (read anew every time). The main view and the timeline write
    // their own lines through it.
    static void logGeometry(const QString &line);
    // The geometry line of `window`: phase, its window flags as the style mask, fullSize (always
    // false: the desktop draws the title bar), frame, content layout (the client area), and the
    // content view's frame and its margins as the safe area ("nil" without a content view).
    [[nodiscard]] static QString windowGeometryLine(const QString &phase, const QWidget &window);
    static void logWindowGeometry(const QString &phase, const QWidget &window);

protected:
    bool event(QEvent *event) override;

private:
    void configureWindow();

    bool m_configured = false;
};

} // namespace orvane
