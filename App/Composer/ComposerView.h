#pragma once

#include "App/Composer/ComposerHelpView.h"
#include "App/Composer/ComposerSuggestionList.h"
#include "App/Composer/NativeComposer.h"
#include "App/Theme/Appearance.h"
#include "App/Theme/ThemeTokens.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvane {

class AboveComposer;
class AppModel;
class ComposerHelpView;
class ComposerSuggestionList;
class ComposerSuggestions;
class ComposerSymbolButton;
class ComposerTextView;

// The composer bar at the foot of a conversation or thread: a notice when the open thread was
// deleted, the staged file's card, the editor with its placeholder, and a row with the attach and
// mention buttons, a hint, a sending indicator and the send button. It shows the suggestion popup
// above itself and the composer help while the model asks for it, takes files dropped on it, and
// turns what the editor reports into calls on the model. It keeps no message state: the draft,
// the staged file and the settings are the model's. Each bar has its own suggestions.
class ComposerView final : public QWidget {
    Q_OBJECT

public:
    explicit ComposerView(AppModel &model, QWidget *parent = nullptr);
    // Takes the popup along, which lives beside the bar.
    ~ComposerView() override;

    [[nodiscard]] ComposerTextView &editor() const;
    [[nodiscard]] ComposerSuggestions &suggestions() const { return *m_suggestions; }
    [[nodiscard]] ComposerSuggestionList &suggestionList() const { return *m_suggestionList; }
    [[nodiscard]] bool fileDropTargeted() const { return m_fileDropTargeted; }
    // The editor's configuration as the model stands now.
    [[nodiscard]] NativeComposer composer();
    [[nodiscard]] QString placeholderText() const;
    [[nodiscard]] QString hintText() const;
    [[nodiscard]] ComposerHelpView *helpView() const { return m_help; }
    // Offers the user's last confirmed own message for editing; false when there is none.
    bool editLast();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void refresh();
    void refreshColours();
    void showSuggestions();
    void showHelp();
    void send();
    void setFileDropTargeted(bool targeted);
    [[nodiscard]] QRect cardRect() const;

    AppModel &m_model;
    // What the labels' colours were made for; they are made again when a paint finds another.
    std::optional<Appearance> m_colourAppearance;
    std::optional<ThemeTokens> m_colourTokens;
    ComposerSuggestions *m_suggestions;
    bool m_fileDropTargeted = false;
    NativeComposer::Coordinator *m_coordinator = nullptr;
    QWidget *m_notice;
    QLabel *m_noticeIcon;
    QLabel *m_noticeText;
    QPushButton *m_closeThread;
    QWidget *m_card;
    QLabel *m_cardIcon;
    QLabel *m_fileName;
    QLabel *m_fileNote;
    ComposerSymbolButton *m_removeFile;
    ComposerSymbolButton *m_attach;
    ComposerSymbolButton *m_mention;
    QLabel *m_hint;
    QProgressBar *m_sending;
    ComposerSymbolButton *m_send;
    QPointer<ComposerSuggestionList> m_suggestionList;
    AboveComposer *m_above;
    QPointer<ComposerHelpView> m_help;
};

} // namespace orvane
