#pragma once

#include "App/Timeline/NativeTableTimeline.h"
#include "App/Timeline/Row/MessageRowServices.h"

#include <QWidget>

#include <memory>

class QPushButton;

namespace orvane {

class AppModel;
class NativeTimelineTableView;
class QuietEmptyState;
class TextLinkButton;

// The selected conversation's message list: a button that loads earlier messages while the
// server has more, the table timeline, and over both, while there are no messages, an empty state
// that says why and offers a refresh. It tells the model to update the read position when the
// user comes back to the messages (an overlay or sheet closed, the application active again).
class TimelineMessagesView final : public QWidget {
    Q_OBJECT

public:
    TimelineMessagesView(AppModel &model, qint64 selectionRevision, MessageRowServices services,
                         QWidget *parent = nullptr);
    ~TimelineMessagesView() override;

    // The conversation view builds this view again in place for a new selection.
    void setSelectionRevision(qint64 revision);
    [[nodiscard]] qint64 selectionRevision() const { return m_selectionRevision; }
    [[nodiscard]] bool loadingHistory() const { return m_loadingHistory; }

    [[nodiscard]] TextLinkButton &loadButton() const { return *m_loadButton; }
    [[nodiscard]] QWidget &emptyOverlay() const { return *m_overlay; }
    [[nodiscard]] QuietEmptyState &emptyState() const { return *m_emptyState; }
    [[nodiscard]] QPushButton &emptyButton() const { return *m_emptyButton; }
    [[nodiscard]] NativeTimelineTableView &table() const { return *m_table; }
    [[nodiscard]] NativeTableTimeline::Coordinator &coordinator() const { return *m_coordinator; }

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void showState();
    void updateTimeline();
    void loadEarlierMessages();
    void userReturned();

    AppModel &m_model;
    qint64 m_selectionRevision;
    bool m_loadingHistory = false;
    std::unique_ptr<NativeTableTimeline::Coordinator> m_coordinator;
    NativeTimelineTableView *m_table = nullptr;
    TextLinkButton *m_loadButton = nullptr;
    QWidget *m_overlay = nullptr;
    QuietEmptyState *m_emptyState = nullptr;
    QPushButton *m_emptyButton = nullptr;
};

} // namespace orvane
