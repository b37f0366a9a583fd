#pragma once

#include <QMainWindow>

#include <functional>

namespace orvane {

class ContentView;

// The application's one main window, "Velquor", with the desktop's title bar and the menu bar
// inside it. Closing it hides it while the tray item can bring it back; otherwise closing it
// asks to quit, which the quit hold may refuse, so the close itself is refused meanwhile.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize kContentSize{1120, 760};

    // `closeHides` tells whether closing only hides the window; `quit` starts the held quit.
    MainWindow(std::function<bool()> closeHides, std::function<void()> quit, QWidget *parent = nullptr);

    // Puts the content in and sizes the window so that the content opens at its default size.
    void setContent(ContentView *content);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<bool()> m_closeHides;
    std::function<void()> m_quit;
};

} // namespace orvane
