#include "App/Shell/MainWindow.h"

#include "App/Shell/ContentView.h"

#include <QCloseEvent>
#include <QMenuBar>

namespace orvane {

MainWindow::MainWindow(std::function<bool()> closeHides, std::function<void()> quit, QWidget *parent)
    : QMainWindow(parent), m_closeHides(std::move(closeHides)), m_quit(std::move(quit)) {
    setWindowTitle(QStringLiteral("Velquor"));
    setObjectName(QStringLiteral("main"));
}

void MainWindow::setContent(ContentView *content) {
    setCentralWidget(content);
    resize(kContentSize.width(), kContentSize.height() + menuBar()->sizeHint().height());
}

void MainWindow::closeEvent(QCloseEvent *event) {
    if (m_closeHides()) {
        event->accept();
        return;
    }
    // The quit may be held or refused; the window stays until the application ends.
    event->ignore();
    m_quit();
}

} // namespace orvane
